# Device API and managers without a key: the handle registry, argument
# checks and decoders, the not-supported slots, the device-information
# record and its parsers.
tw_add_gtest(NAME devapi_unit_test LABELS unit
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/devapi/RecordingManager.cpp
    ${CMAKE_CURRENT_LIST_DIR}/devapi/dev_api_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/devapi/dev_api_seed_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/devapi/manager_slots_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/devapi/dev_info_parse_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/devapi/devinfo_format_test.cpp
  LIBS tw_device devinfo_format)
