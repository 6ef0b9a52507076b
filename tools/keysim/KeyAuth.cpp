/*
 * Answers both from the key's state: the plug-time model's PIN flag and the stored token.
 */
#include "KeyAuth.h"

namespace keysim {

bool PinIsSet(const KeyState& state) {
    return state.model.pinSet;
}

const std::vector<uint8_t>& PinUvToken(const KeyState& state) {
    return state.pinUvToken;
}

}  // namespace keysim
