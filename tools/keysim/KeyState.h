// Everything a simulated key remembers. Commands read and change it; the
// control side dumps it for assertions.
#pragma once
#include <chrono>
#include <cstdint>
#include <vector>

#include "AppletState.h"
#include "FidoState.h"
#include "FingerprintState.h"
#include "HotpState.h"
#include "KeyModel.h"
#include "OtpState.h"

namespace keysim {

// The vendor command byte a CTAPHID APDU came in (the older firmware's
// byte beside the usual one).
constexpr uint8_t VENDOR_COMMAND = 0xC1;
constexpr uint8_t VENDOR_COMMAND_ALT = 0x89;

// The maker's configuration items as the key holds them (items 01, 02 and
// 06 are the interface settings).
struct VendorState {
    uint8_t complexPin = 0;  // item 0A: the complex-PIN status, 0 off
    uint8_t item04 = 0;
    uint8_t item09 = 0;
    int item07 = -1;                 // -1: never written
    std::vector<uint8_t> challenge;  // of the last GET CHALLENGE; empty: none
};

struct KeyState {
    KeyModel model;
    FidoState fido;
    AppletState applets;
    VendorState vendor;
    uint8_t vendorCommand = VENDOR_COMMAND;
    uint64_t touches = 0;
    OtpState otp;
    HotpState hotp;
    InterfaceState interfaces;
    FingerprintState fingerprints;
    bool card = false;  // seen as a card (NFC) rather than over USB
    // The time of the request being served (set by the front that took it).
    Clock::time_point now = Clock::now();

    // A key of this model as it leaves the factory (or as its plug-time
    // settings say), just powered up.
    void Load(const KeyModel& m);
};

// Power comes back (plugged in, or the card powered by the reader): the
// volatile state starts afresh.
void PowerUp(KeyState& state, Clock::time_point now);

// Erases the FIDO side (authenticatorReset): PIN, credentials and options
// go back to the model's defaults.
void FactoryReset(KeyState& state);

}  // namespace keysim
