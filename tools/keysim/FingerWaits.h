// The sensor's waits. A capture of several samples, as the maker's
// enrolment runs it: the status byte says "waiting for a finger" (E0), "a
// sample was taken" (80), "lift the finger" (04) or "sample rejected" (EE),
// each shown for a while so that a host polling the status sees it; fingers
// put on the sensor while a sample is being shown wait their turn. A sensor
// that holds fingers keeps each finger until it is lifted, as a person who
// waits for the host to take the sample would: 80 (or EE) as long as the
// finger stays, then 04 (the finger lifted, after a sample) until the next
// finger. And a wait for one finger (a CTAP 2.1 sample, a verification).
#pragma once
#include <chrono>
#include <functional>
#include <memory>
#include <vector>

#include "UserWait.h"

namespace keysim {

constexpr uint8_t FP_STATUS_WAITING = 0xE0;
constexpr uint8_t FP_STATUS_TAKEN = 0x80;
constexpr uint8_t FP_STATUS_LIFT = 0x04;
constexpr uint8_t FP_STATUS_REJECTED = 0xEE;

struct CaptureReplies {
    std::function<std::vector<uint8_t>()> onDone;  // all samples taken
    std::vector<uint8_t> onTimeout;                // no finger in time, or "none"
    std::vector<uint8_t> onCancel;
    std::function<void(bool good)> onSample;  // counts what the sensor saw
};

std::shared_ptr<UserWait> CaptureSamples(int samples, std::chrono::milliseconds showFor,
                                         bool holdsFingers, CaptureReplies replies);

// One finger: onFinger(good) gives the reply; onGiveUp runs when the wait
// ends without one (time-out, "none", cancel).
std::shared_ptr<UserWait> WaitForFinger(uint8_t status,
                                        std::function<std::vector<uint8_t>(bool good)> onFinger,
                                        std::vector<uint8_t> onTimeout,
                                        std::vector<uint8_t> onCancel,
                                        std::function<void()> onGiveUp = {});

}  // namespace keysim
