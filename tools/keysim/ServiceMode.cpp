// The card OS's service mode, in which a host resets the OpenPGP and PIV
// applets: entered and left with EE EE EE EE and "KACOS", and the SELECT of
// those two applets, which answer only inside it.
#include "Apdu.h"

#include <cstring>

namespace keysim {
namespace {

const uint8_t kEnter[] = {'K', 'A', 'C', 'O', 'S', 0x08, 0x02, 0x01};
const uint8_t kLeave[] = {'K', 'A', 'C', 'O', 'S', 0x08, 0x00};
const uint8_t kOpenPgpAid[] = {0xD2, 0x76, 0x00, 0x01, 0x24, 0x01};
const uint8_t kPivAid[] = {0xA0, 0x00, 0x00, 0x03, 0x08, 0x00, 0x00, 0x10, 0x00, 0x01, 0x00};

bool Is(const std::vector<uint8_t>& data, const uint8_t* bytes, size_t n) {
    return data.size() == n && std::memcmp(data.data(), bytes, n) == 0;
}

Outcome Sw(uint16_t sw) {
    return Outcome::Now(StatusWordOnly(sw));
}

Outcome ModeSwitch(KeyState& state, const Apdu& apdu) {
    if (apdu.cla != 0xEE || apdu.p2 != 0xEE) return Sw(SW_WRONG_P1P2);
    AppletState& a = state.applets;
    if (Is(apdu.data, kEnter, sizeof(kEnter))) {
        a.serviceMode = true;
        return Sw(SW_OK);
    }
    if (Is(apdu.data, kLeave, sizeof(kLeave))) {
        a.serviceMode = false;
        a.selected = Applet::None;
        a.piv.authenticated = false;
        a.piv.challenge.clear();
        return Sw(SW_OK);
    }
    return Sw(SW_WRONG_DATA);
}

Outcome Select(KeyState& state, const Apdu& apdu) {
    AppletState& a = state.applets;
    Applet wanted = Applet::None;
    if (Is(apdu.data, kOpenPgpAid, sizeof(kOpenPgpAid))) wanted = Applet::OpenPgp;
    if (Is(apdu.data, kPivAid, sizeof(kPivAid))) wanted = Applet::Piv;
    a.selected = Applet::None;
    a.piv.authenticated = false;
    if (wanted == Applet::None || !a.serviceMode) return Sw(SW_FILE_NOT_FOUND);
    a.selected = wanted;
    return Sw(SW_OK);
}

}  // namespace

void RegisterServiceMode(ApduDispatcher& dispatcher) {
    dispatcher.Register(0xEE, 0xEE, ModeSwitch);
    dispatcher.Register(0xA4, 0x04, Select);
}

}  // namespace keysim
