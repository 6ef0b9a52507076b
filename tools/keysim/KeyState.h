// Everything a simulated key remembers. Commands read and change it; the
// control side dumps it for assertions.
#pragma once
#include <cstdint>
#include <vector>

#include "FingerprintState.h"
#include "HotpState.h"
#include "KeyModel.h"
#include "OtpState.h"

namespace keysim {

// The vendor command byte a CTAPHID APDU came in (the older firmware's
// byte beside the usual one).
constexpr uint8_t VENDOR_COMMAND = 0xC1;
constexpr uint8_t VENDOR_COMMAND_ALT = 0x89;

struct KeyState {
    KeyModel model;
    uint8_t vendorCommand = VENDOR_COMMAND;
    uint64_t touches = 0;
    OtpState otp;
    HotpState hotp;
    InterfaceState interfaces;
    std::vector<uint8_t> challenge;  // the last GET CHALLENGE answer
    FingerprintState fingerprints;
    std::vector<uint8_t> pinUvToken;  // the token the last PIN or UV check gave
};

}  // namespace keysim
