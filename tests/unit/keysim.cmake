# The simulated key on its own: its CBOR, its engines and fronts, and each
# of its applets as a host drives them.
tw_add_gtest(NAME keysim_unit_test LABELS unit
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/keysim/keysim_cbor_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/keysim/keysim_engine_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/keysim/KeysimApduHost.cpp
    ${CMAKE_CURRENT_LIST_DIR}/keysim/keysim_otp_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/keysim/keysim_wait_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/keysim/keysim_fp_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/keysim/keysim_bio_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/keysim/keysim_control_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/keysim/keysim_fronts_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/keysim/keysim_clientpin_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/keysim/keysim_reset_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/keysim/keysim_credentials_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/keysim/keysim_config_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/keysim/KeysimHost.cpp
  LIBS keysim_core)
