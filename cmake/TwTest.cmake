# tw_add_gtest(NAME name LABELS l... SOURCES s... LIBS l... ENV VAR=value...)
# One GoogleTest executable, each of its tests registered with CTest under the
# given labels (unit, device, pcsc, ui, interop, fuzz).
find_package(GTest REQUIRED)
include(GoogleTest)

function(tw_add_gtest)
  cmake_parse_arguments(T "" "NAME" "LABELS;SOURCES;LIBS;ENV" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main GTest::gmock)
  if(T_ENV)
    # Test discovery passes list-valued properties on cut to their first
    # entry; a launcher carries every variable to discovery and runs alike.
    set_target_properties(${T_NAME} PROPERTIES CROSSCOMPILING_EMULATOR "/usr/bin/env;${T_ENV}")
  endif()
  string(REPLACE ";" "\\;" T_LABELS "${T_LABELS}")
  gtest_discover_tests(${T_NAME} PROPERTIES LABELS "${T_LABELS}" DISCOVERY_TIMEOUT 60)
endfunction()
