// Absolute deadlines for the timed waits of the runtime's own locks and
// events.
#pragma once
#include <time.h>

#include <cstdint>

// Now on `clock`, plus timeoutMs.
inline timespec KaDeadlineIn(uint32_t timeoutMs, clockid_t clock = CLOCK_MONOTONIC) {
    timespec ts{};
    clock_gettime(clock, &ts);
    ts.tv_sec += timeoutMs / 1000;
    ts.tv_nsec += static_cast<long>(timeoutMs % 1000) * 1000000L;
    if (ts.tv_nsec >= 1000000000L) {
        ts.tv_sec += 1;
        ts.tv_nsec -= 1000000000L;
    }
    return ts;
}
