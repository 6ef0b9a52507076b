/*
 * Writes the interface and HOTP option items of the configuration command and reports both the
 * written and the running settings. Writes change only the stored fields; PowerUpKeyApplets copies
 * them into the active fields, which FidoSwitchedOff and CcidSwitchedOff read, so a change takes
 * effect at the next plug.
 */
#include "InterfaceSettings.h"

#include <sstream>

#include "StateJson.h"

namespace keysim {

Outcome WriteInterfaceItem(KeyState& state, const Apdu& apdu) {
    // Each item carries exactly one byte; any other length is refused.
    if (apdu.data.size() != 1) return Outcome::Now(StatusWordOnly(SW_WRONG_LENGTH));
    const uint8_t v = apdu.data[0];
    InterfaceState& ifs = state.interfaces;
    switch (apdu.p2) {
        case CONFIG_ITEM_INTERFACES:
            // A key with every interface off could never be reached again.
            if ((v & ~(IF_FIDO | IF_OTP | IF_CCID)) != 0 || v == (IF_FIDO | IF_OTP | IF_CCID))
                return Outcome::Now(StatusWordOnly(SW_WRONG_DATA));
            // Only the written value changes; activeDisabled keeps the plug-time bits.
            ifs.disabled = v;
            break;
        case CONFIG_ITEM_AUTO_ENTER:
            if (v > 1) return Outcome::Now(StatusWordOnly(SW_WRONG_DATA));
            // Stored inverted: 0 means an Enter follows each code, 1 means none.
            ifs.autoEnter = v == 0;
            break;
        default:
            // Any P2 other than 01 or 02 lands here and is written as the keypad item.
            if (v > 1) return Outcome::Now(StatusWordOnly(SW_WRONG_DATA));
            ifs.keypad = v == 1;
            break;
    }
    // The answer is a status byte 00 followed by 90 00.
    return Outcome::Now({0x00, SW_OK >> 8, SW_OK & 0xFF});
}

// Reads the running bits, not the written ones, so a write takes hold only from the next power-up.
bool FidoSwitchedOff(const KeyState& state) {
    return (state.interfaces.activeDisabled & IF_FIDO) != 0;
}

bool CcidSwitchedOff(const KeyState& state) {
    return (state.interfaces.activeDisabled & IF_CCID) != 0;
}

std::string InterfacesJson(const KeyState& state) {
    const InterfaceState& ifs = state.interfaces;
    std::ostringstream j;
    j << "{\"disabled\":" << int(ifs.disabled) << ",\"autoEnter\":" << JsonBool(ifs.autoEnter)
      << ",\"keypad\":" << JsonBool(ifs.keypad) << ",\"activeDisabled\":" << int(ifs.activeDisabled)
      << ",\"activeAutoEnter\":" << JsonBool(ifs.activeAutoEnter)
      << ",\"activeKeypad\":" << JsonBool(ifs.activeKeypad) << "}";
    return j.str();
}

}  // namespace keysim
