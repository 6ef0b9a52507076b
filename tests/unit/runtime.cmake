# Base library: strings, memory, code pages, Base32, padding, names, sync, threads.
tw_add_gtest(NAME runtime_base_test LABELS unit
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/runtime/safe_str_test.cpp
  LIBS ka_runtime)
