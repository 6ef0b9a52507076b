// OATH one-time codes as the key computes them: HOTP (RFC 4226) over a
// counter, TOTP (RFC 6238) over the time step, with HMAC-SHA-1 or
// HMAC-SHA-256 and 4 to 10 digits.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace keysim {

// The code for counter, zero-padded to digits. Empty for digits outside
// 1..10.
std::string OathCode(const std::vector<uint8_t>& secret, bool sha256, uint64_t counter,
                     unsigned digits);

}  // namespace keysim
