# Passkey listing against the simulated key, beside bare round trips.
target_link_libraries(credman_bench PRIVATE tw_device keysim_core)
