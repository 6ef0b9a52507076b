# The image decoders beside the reference decoders they are compared with.
find_package(PNG REQUIRED)
find_package(JPEG REQUIRED)
find_library(TW_BENCH_GIFLIB gif REQUIRED)
target_link_libraries(cximage_bench PRIVATE tw_cximage PNG::PNG JPEG::JPEG ${TW_BENCH_GIFLIB})
