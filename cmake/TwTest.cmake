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
  gtest_discover_tests(${T_NAME} TEST_LIST ${T_NAME}_TESTS DISCOVERY_TIMEOUT 60)
  # Discovery would cut the label list to its first entry too: the labels
  # are set by a file of our own, read after the discovered tests.
  set(labels_file "${CMAKE_CURRENT_BINARY_DIR}/${T_NAME}_labels.cmake")
  file(WRITE "${labels_file}"
    "foreach(test IN LISTS ${T_NAME}_TESTS)\n"
    "  set_tests_properties(\"\${test}\" PROPERTIES LABELS \"${T_LABELS}\")\n"
    "endforeach()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${labels_file}")
endfunction()
