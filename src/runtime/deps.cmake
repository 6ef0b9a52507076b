# Link dependencies of the runtime library: libcrypto for big numbers and
# curves, LZ4 for the file log.
find_package(OpenSSL REQUIRED)
find_package(PkgConfig REQUIRED)
pkg_check_modules(LZ4 REQUIRED IMPORTED_TARGET liblz4)
target_link_libraries(ka_runtime PUBLIC OpenSSL::Crypto PkgConfig::LZ4)
