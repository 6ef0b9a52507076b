// GET CHALLENGE (00 84 00 00 Le): Le random bytes from the key, in any
// applet. The key remembers the last answer: the maker's fingerprint
// commands are authorised by an HMAC over it.
#pragma once
#include "Apdu.h"

namespace keysim {

constexpr uint8_t INS_GET_CHALLENGE = 0x84;

void RegisterRandomApdus(ApduDispatcher& dispatcher);

// Takes the remembered challenge (it serves one authorisation only).
std::vector<uint8_t> TakeChallenge(KeyState& state);

}  // namespace keysim
