# Crypto library: hashes, HMAC, ciphers, random pool, curve key agreement.
# OpenSSL (default and legacy providers) is the independent reference.
find_package(OpenSSL REQUIRED)
tw_add_gtest(NAME crypto_test LABELS unit
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/crypto/crypto_test_util.cpp
    ${CMAKE_CURRENT_LIST_DIR}/crypto/hash_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/crypto/hmac_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/crypto/cipher_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/crypto/random_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/crypto/ecc_test.cpp
  LIBS ka_runtime OpenSSL::Crypto)
