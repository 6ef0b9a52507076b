# Logging: the shared-memory ring, the logger, the file log, and the two tools.
tw_add_gtest(NAME log_ring_test LABELS unit
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/log/ring_queue_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/log/ring_logger_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/log/ring_damage_test.cpp
  LIBS ka_runtime)
target_compile_definitions(log_ring_test PRIVATE KA_LOGTAIL_PATH="$<TARGET_FILE:ka_logtail>")
add_dependencies(log_ring_test ka_logtail)

tw_add_gtest(NAME log_logger_test LABELS unit
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/log/logger_test.cpp
  LIBS ka_runtime)

tw_add_gtest(NAME log_file_test LABELS unit
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/log/file_format_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/log/file_logger_test.cpp
  LIBS ka_runtime)
target_compile_definitions(log_file_test PRIVATE KA_LOGDECODE_PATH="$<TARGET_FILE:ka_logdecode>")
add_dependencies(log_file_test ka_logdecode)
