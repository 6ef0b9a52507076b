// The OpenPGP applet as far as the applet reset drives it: the
// admin PIN (83) counts down to blocked, TERMINATE DF is allowed once it is
// blocked, and ACTIVATE FILE brings a terminated applet back as new.
#include "Apdu.h"

namespace keysim {
namespace {

constexpr int kAdminTries = 3;

Outcome Sw(uint16_t sw) {
    return Outcome::Now(StatusWordOnly(sw));
}

Outcome Verify(KeyState& state, const Apdu& apdu) {
    OpenPgpState& pgp = state.applets.openPgp;
    if (apdu.p2 != 0x83) return Sw(SW_WRONG_P1P2);  // only the admin PIN matters here
    if (pgp.terminated) return Sw(SW_CONDITIONS_NOT_SATISFIED);
    if (state.model.pgpNeverBlocks) return Sw(0x63C3);  // a card that never says blocked
    if (pgp.adminRetries == 0) return Sw(SW_AUTH_BLOCKED);
    if (apdu.data == pgp.adminPin) {
        pgp.adminRetries = kAdminTries;
        return Sw(SW_OK);
    }
    --pgp.adminRetries;
    return Sw(pgp.adminRetries == 0 ? SW_AUTH_BLOCKED
                                    : static_cast<uint16_t>(0x63C0 | pgp.adminRetries));
}

Outcome Terminate(KeyState& state, const Apdu&) {
    OpenPgpState& pgp = state.applets.openPgp;
    if (pgp.adminRetries != 0) return Sw(SW_CONDITIONS_NOT_SATISFIED);
    pgp.terminated = true;
    return Sw(SW_OK);
}

Outcome Activate(KeyState& state, const Apdu&) {
    OpenPgpState& pgp = state.applets.openPgp;
    if (pgp.terminated) {
        const uint64_t resets = pgp.resets + 1;
        pgp = OpenPgpState{};
        pgp.adminPin = {'1', '2', '3', '4', '5', '6', '7', '8'};
        pgp.resets = resets;
    }
    return Sw(SW_OK);
}

}  // namespace

void RegisterOpenPgpApplet(ApduDispatcher& dispatcher) {
    dispatcher.RegisterApplet(Applet::OpenPgp, 0x20, 0x00, Verify);
    dispatcher.RegisterApplet(Applet::OpenPgp, 0xE6, 0x00, Terminate);
    dispatcher.RegisterApplet(Applet::OpenPgp, 0x44, 0x00, Activate);
}

}  // namespace keysim
