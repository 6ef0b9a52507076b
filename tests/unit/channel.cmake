# Service channel: shared sections, the serializer, the channel client and
# the two service requests, against a stand-in service process.
add_executable(ka_test_stand_in_service ${CMAKE_CURRENT_LIST_DIR}/channel/stand_in_service.cpp)
target_link_libraries(ka_test_stand_in_service PRIVATE ka_runtime)

tw_add_gtest(NAME channel_test LABELS unit
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/channel/serializer_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/channel/shm_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/channel/communication_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/channel/service_requests_test.cpp
  LIBS ka_runtime)
target_compile_definitions(channel_test PRIVATE
  KA_STAND_IN_SERVICE_PATH="$<TARGET_FILE:ka_test_stand_in_service>")
target_include_directories(channel_test PRIVATE ${CMAKE_CURRENT_LIST_DIR}/log)
add_dependencies(channel_test ka_test_stand_in_service)
