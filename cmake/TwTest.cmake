# tw_add_gtest(NAME name LABELS l... SOURCES s... LIBS l...)
# One GoogleTest executable, each of its tests registered with CTest under the
# given labels (unit, device, pcsc, ui, interop, fuzz).
find_package(GTest REQUIRED)
include(GoogleTest)

function(tw_add_gtest)
  cmake_parse_arguments(T "" "NAME" "LABELS;SOURCES;LIBS;ENV" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main GTest::gmock)
  gtest_discover_tests(${T_NAME}
    PROPERTIES LABELS "${T_LABELS}" ENVIRONMENT "${T_ENV}"
    DISCOVERY_TIMEOUT 60)
endfunction()
