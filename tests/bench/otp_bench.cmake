# The device layer against the simulated key.
target_link_libraries(otp_bench PRIVATE tw_device keysim_core)
