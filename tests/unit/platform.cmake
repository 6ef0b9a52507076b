# Platform stand-ins that need no window system.
tw_add_gtest(NAME platform_unit_tests LABELS unit
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/platform/DialogUnitsTest.cpp
  LIBS tw_platform)
