# The program's start and a key's arrival, against an in-process simulated key.
target_link_libraries(app_bench PRIVATE tw_app keysim_core)
