// What the key's OTP applet remembers: its accounts, its key pair for the
// encrypted writes, a listing in progress and the host's time.
#pragma once
#include <chrono>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "SimCrypto.h"

namespace keysim {

struct OtpAccount {
    uint8_t kind = 1;          // 1: time-based (TOTP); anything else: counter-based (HOTP)
    uint8_t algorithm = 0xC1;  // 0xC1 HMAC-SHA-1, 0xC2 HMAC-SHA-256
    uint16_t period = 30;
    uint8_t digits = 6;
    uint8_t button = 0;  // 1: the code needs a press of the button
    std::string issuer;
    std::string name;
    std::vector<uint8_t> secret;
    uint64_t counter = 0;  // the next HOTP counter

    bool Totp() const { return kind == 1; }
    bool NeedsPress() const { return button == 1; }
};

struct OtpState {
    std::vector<OtpAccount> accounts;
    size_t capacity = 50;
    size_t listPart = 255;    // most bytes of entries in one list reply
    crypto::P256Key keyPair;  // made at first use
    bool haveKeyPair = false;
    // A listing in progress: the account ranges of the parts still to give.
    std::vector<std::pair<size_t, size_t>> pendingParts;
    // The host's time as the key last learnt it, for the commands that
    // carry none; counted on by the key's own clock.
    bool knowsTime = false;
    uint64_t hostTime = 0;
    std::chrono::steady_clock::time_point hostTimeAt;
};

}  // namespace keysim
