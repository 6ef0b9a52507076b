// The keyboard HOTP slot: a seed written encrypted under the OTP applet's
// key agreement (80 C5 00 00: X || Y, then AES-256-CBC of digits, seed
// length, seed and padding, the IV being the first 16 bytes of the shared
// X coordinate; digits 0 and length 0 delete it), and the codes the key
// types when its button is pressed with the OTP keyboard interface on.
#pragma once
#include <string>

#include "Apdu.h"

namespace keysim {

void RegisterHotpApdus(ApduDispatcher& dispatcher);

// A press of the button that no command waits for: types the slot's next
// code when the slot is configured and the keyboard interface runs. True
// when something was typed.
bool TypeHotpCode(KeyState& state);

std::string HotpJson(const KeyState& state);

}  // namespace keysim
