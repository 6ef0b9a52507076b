# The CTAP protocol code under the managers, without a key: PIN protocol one
# against OpenSSL, credential management, configuration, the key reset and
# the applet resets against keys played by the tests, and the transports'
# reply assemblers.
tw_add_gtest(NAME ctap_unit_test LABELS unit
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/ctap/RefPinKey.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ctap/client_pin_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ctap/cred_mgmt_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ctap/authnr_config_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ctap/applet_reset_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ctap/link_failure_log_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ctap/ctap_reset_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ctap/reassembly_test.cpp
  LIBS tw_device keysim_core)
target_include_directories(ctap_unit_test PRIVATE ${CMAKE_CURRENT_LIST_DIR}/ctap)
