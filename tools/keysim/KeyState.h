// Everything a simulated key remembers. Commands read and change it; the
// control side dumps it for assertions.
#pragma once
#include <chrono>
#include <cstdint>

#include "KeyModel.h"

namespace keysim {

using Clock = std::chrono::steady_clock;

// The vendor command byte a CTAPHID APDU came in (the older firmware's
// byte beside the usual one).
constexpr uint8_t VENDOR_COMMAND = 0xC1;
constexpr uint8_t VENDOR_COMMAND_ALT = 0x89;

struct KeyState {
    KeyModel model;
    uint8_t vendorCommand = VENDOR_COMMAND;
    uint64_t touches = 0;
    bool card = false;  // seen as a card (NFC) rather than over USB
};

}  // namespace keysim
