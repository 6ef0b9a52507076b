# The TOTP page in the real window against an in-process simulated key.
target_link_libraries(totp_page_bench PRIVATE tw_app keysim_core)
