#include "InterfaceSettings.h"

#include <sstream>

#include "DevInfoApdus.h"
#include "JsonText.h"
#include "OtpApplet.h"

namespace keysim {
namespace {

bool IsSettingItem(uint8_t p2) {
    return p2 == CONFIG_ITEM_INTERFACES || p2 == CONFIG_ITEM_AUTO_ENTER || p2 == CONFIG_ITEM_KEYPAD;
}

Outcome WriteItem(KeyState& state, const Apdu& apdu) {
    if (apdu.data.size() != 1) return Outcome::Now(StatusWordOnly(SW_WRONG_LENGTH));
    const uint8_t v = apdu.data[0];
    InterfaceState& ifs = state.interfaces;
    switch (apdu.p2) {
        case CONFIG_ITEM_INTERFACES:
            // A key with every interface off could never be reached again.
            if ((v & ~(IF_FIDO | IF_OTP | IF_CCID)) != 0 || v == (IF_FIDO | IF_OTP | IF_CCID))
                return Outcome::Now(StatusWordOnly(SW_WRONG_DATA));
            ifs.disabled = v;
            break;
        case CONFIG_ITEM_AUTO_ENTER:
            if (v > 1) return Outcome::Now(StatusWordOnly(SW_WRONG_DATA));
            ifs.autoEnter = v == 0;
            break;
        default:
            if (v > 1) return Outcome::Now(StatusWordOnly(SW_WRONG_DATA));
            ifs.keypad = v == 1;
            break;
    }
    return Outcome::Now({0x00, SW_OK >> 8, SW_OK & 0xFF});
}

}  // namespace

void RegisterInterfaceApdus(ApduDispatcher& dispatcher) {
    ApduDispatcher::Handler next = dispatcher.Lookup(INS_CONFIG, P1_CONFIG);
    dispatcher.Register(INS_CONFIG, P1_CONFIG, [next](KeyState& state, const Apdu& apdu) {
        if (IsSettingItem(apdu.p2) && !apdu.data.empty() && state.model.info.vendorConfig)
            return WriteItem(state, apdu);
        return next ? next(state, apdu) : Outcome::Now(StatusWordOnly(SW_INS_NOT_SUPPORTED));
    });
}

bool FidoSwitchedOff(const KeyState& state) {
    return (state.interfaces.activeDisabled & IF_FIDO) != 0;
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
