// What the fingerprint side asks of the key's PIN side: whether a PIN is
// set, the current PIN/UV token, and the retries a good PIN restores.
#pragma once
#include <cstdint>
#include <vector>

#include "KeyState.h"

namespace keysim {

bool PinIsSet(const KeyState& state);
// Empty when no token was given since the key was plugged.
const std::vector<uint8_t>& PinUvToken(const KeyState& state);

}  // namespace keysim
