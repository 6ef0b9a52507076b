# Device layer: path parsing and classification, conversions, buffers, the
# HID access layer's parsers, the filter, the cancel word.
tw_add_gtest(NAME device_unit_test LABELS unit
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/device/dev_path_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/device/dev_convert_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/device/secret_text_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/device/byte_buffer_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/device/hid_path_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/device/hidraw_info_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/device/driver_filter_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/device/cancel_word_test.cpp
  LIBS tw_device)
target_compile_definitions(device_unit_test PRIVATE
  TW_DEVICE_FIXTURES="${CMAKE_CURRENT_LIST_DIR}/device/fixtures")

# The OTP, HOTP and fingerprint operations over scripted ports; OpenSSL
# plays the key's side of the OTP key agreement.
tw_add_gtest(NAME device_ops_unit_test LABELS unit
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/device/OpenSslOtpKey.cpp
    ${CMAKE_CURRENT_LIST_DIR}/device/otp_ops_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/device/fp_ops_test.cpp
  LIBS tw_device OpenSSL::Crypto)
