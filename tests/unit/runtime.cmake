# Base library: strings, memory, code pages, Base32, padding, names, sync, objects shared
# between users, threads, log calls.
tw_add_gtest(NAME runtime_base_test LABELS unit
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/runtime/safe_str_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/runtime/copy_out_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/runtime/code_page_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/runtime/base32_padding_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/runtime/log_calls_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/runtime/system_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/runtime/sync_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/runtime/named_lock_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/runtime/object_users_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/runtime/damaged_objects_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/runtime/thread_test.cpp
  LIBS ka_runtime)
