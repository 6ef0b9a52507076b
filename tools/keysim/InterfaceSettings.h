// The configuration items that switch the key's interfaces and the HOTP
// slot's options (80 C5 02 P2 01 v): 01 the interfaces to switch off (bit 0
// FIDO, 1 OTP keyboard, 2 CCID; all three off or an unknown bit is
// refused), 02 auto-enter, stored inverted (1: no Enter after a code), 06
// numeric keypad. The key answers a status byte 00 and 90 00, reports the
// new values in its vendor information at once and runs with them from
// the next plug.
#pragma once
#include <string>

#include "Apdu.h"

namespace keysim {

constexpr uint8_t CONFIG_ITEM_INTERFACES = 0x01;
constexpr uint8_t CONFIG_ITEM_AUTO_ENTER = 0x02;
constexpr uint8_t CONFIG_ITEM_KEYPAD = 0x06;

// Writes item 01, 02 or 06 (the configuration command serves them).
Outcome WriteInterfaceItem(KeyState& state, const Apdu& apdu);

// The FIDO / CCID interface is switched off since the key was plugged.
bool FidoSwitchedOff(const KeyState& state);
bool CcidSwitchedOff(const KeyState& state);

std::string InterfacesJson(const KeyState& state);

}  // namespace keysim
