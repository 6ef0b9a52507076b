// The PIV applet as far as the applet reset drives it: the
// management-key witness (GENERAL AUTHENTICATE 9B with 3DES), PIN and PUK
// counting down, the applet reset, the second witness check EF, PUT DATA of
// the default objects and the closing EE.
#include "Apdu.h"
#include "SimCrypto.h"

namespace keysim {
namespace {

Outcome Sw(uint16_t sw) {
    return Outcome::Now(StatusWordOnly(sw));
}

// What 3DES makes of the witness under the applet's management key.
bool WitnessMatches(const PivState& piv, const std::vector<uint8_t>& answer) {
    const uint8_t iv[8] = {};
    std::vector<uint8_t> expected;
    return piv.challenge.size() == 8 &&
           crypto::Des3Cbc(true, piv.managementKey, iv, piv.challenge, &expected) &&
           crypto::SameBytes(expected, answer);
}

// Takes the witness answer: the applet is authenticated or not; the
// challenge is used up either way.
Outcome Answer(PivState& piv, const std::vector<uint8_t>& answer) {
    if (piv.challenge.empty()) return Sw(SW_CONDITIONS_NOT_SATISFIED);
    piv.authenticated = WitnessMatches(piv, answer);
    piv.challenge.clear();
    return Sw(piv.authenticated ? SW_OK : SW_SECURITY_NOT_SATISFIED);
}

Outcome GeneralAuthenticate(KeyState& state, const Apdu& apdu) {
    PivState& piv = state.applets.piv;
    if (apdu.p1 != 0x03 || apdu.p2 != 0x9B) return Sw(SW_WRONG_P1P2);
    const std::vector<uint8_t>& d = apdu.data;
    if (d == std::vector<uint8_t>{0x7C, 0x02, 0x81, 0x00}) {  // a witness, please
        piv.challenge = crypto::Random(8);
        std::vector<uint8_t> reply = {0x7C, 0x0A, 0x81, 0x08};
        reply.insert(reply.end(), piv.challenge.begin(), piv.challenge.end());
        return WithStatusWord(Outcome::Now(reply), SW_OK);
    }
    if (d.size() == 12 && d[0] == 0x7C && d[1] == 0x0A && d[2] == 0x82 && d[3] == 0x08)
        return Answer(piv, std::vector<uint8_t>(d.begin() + 4, d.end()));
    return Sw(SW_WRONG_DATA);
}

Outcome WitnessCheck(KeyState& state, const Apdu& apdu) {
    if (apdu.p2 != 0x9B || apdu.data.size() != 8) return Sw(SW_WRONG_DATA);
    return Answer(state.applets.piv, apdu.data);
}

// VERIFY of the PIN (80) or, as this applet allows, the PUK (81).
Outcome Verify(KeyState& state, const Apdu& apdu) {
    PivState& piv = state.applets.piv;
    if (apdu.p2 != 0x80 && apdu.p2 != 0x81) return Sw(SW_WRONG_P1P2);
    const bool isPin = apdu.p2 == 0x80;
    int& retries = isPin ? piv.pinRetries : piv.pukRetries;
    if (retries == 0) return Sw(SW_AUTH_BLOCKED);
    if (apdu.data == (isPin ? piv.pin : piv.puk)) {
        retries = 3;
        return Sw(SW_OK);
    }
    --retries;
    return Sw(static_cast<uint16_t>(0x63C0 | retries));
}

// The applet reset: for whoever showed the management key, or for anyone
// once PIN and PUK are both blocked.
Outcome Reset(KeyState& state, const Apdu&) {
    PivState& piv = state.applets.piv;
    const bool blocked = piv.pinRetries == 0 && piv.pukRetries == 0;
    if (!piv.authenticated && !blocked) return Sw(SW_CONDITIONS_NOT_SATISFIED);
    const std::vector<uint8_t> key =
        state.model.pivResetKeepsKey ? piv.managementKey : PivDefaultManagementKey();
    const uint64_t resets = piv.resets + 1, finished = piv.finished;
    AppletState fresh;
    FactoryApplets(&fresh, key);
    piv = fresh.piv;
    piv.resets = resets;
    piv.finished = finished;
    return Sw(SW_OK);
}

Outcome PutData(KeyState& state, const Apdu& apdu) {
    PivState& piv = state.applets.piv;
    if (apdu.p1 != 0x3F || apdu.p2 != 0xFF) return Sw(SW_WRONG_P1P2);
    if (!piv.authenticated) return Sw(SW_SECURITY_NOT_SATISFIED);
    // 5C 03 tag(3) 53 L value(L), L in one byte.
    const std::vector<uint8_t>& d = apdu.data;
    if (d.size() < 7 || d[0] != 0x5C || d[1] != 0x03 || d[5] != 0x53 || d[6] >= 0x80 ||
        d.size() != 7u + d[6])
        return Sw(SW_WRONG_DATA);
    piv.objects[std::vector<uint8_t>(d.begin() + 2, d.begin() + 5)] =
        std::vector<uint8_t>(d.begin() + 7, d.end());
    return Sw(SW_OK);
}

Outcome Finish(KeyState& state, const Apdu&) {
    PivState& piv = state.applets.piv;
    if (!piv.authenticated) return Sw(SW_SECURITY_NOT_SATISFIED);
    ++piv.finished;
    return Sw(SW_OK);
}

}  // namespace

std::vector<uint8_t> PivDefaultManagementKey() {
    // An eight-byte pattern three times over.
    const uint8_t pattern[] = {0x5c, 0x3a, 0x91, 0xe0, 0x7b, 0x2d, 0x46, 0xf8};
    std::vector<uint8_t> key(24);
    for (size_t i = 0; i < key.size(); ++i) key[i] = pattern[i % sizeof(pattern)];
    return key;
}

void FactoryApplets(AppletState* a, const std::vector<uint8_t>& pivKey) {
    a->openPgp = OpenPgpState{};
    a->openPgp.adminPin = {'1', '2', '3', '4', '5', '6', '7', '8'};
    a->piv = PivState{};
    a->piv.managementKey = pivKey.size() == 24 ? pivKey : PivDefaultManagementKey();
    a->piv.pin = {'1', '2', '3', '4', '5', '6', 0xFF, 0xFF};
    a->piv.puk = {'1', '2', '3', '4', '5', '6', '7', '8'};
}

void RegisterPivApplet(ApduDispatcher& dispatcher) {
    dispatcher.RegisterApplet(Applet::Piv, 0x87, 0x03, GeneralAuthenticate);
    dispatcher.RegisterApplet(Applet::Piv, 0xEF, 0x01, WitnessCheck);
    dispatcher.RegisterApplet(Applet::Piv, 0x20, 0x00, Verify);
    dispatcher.RegisterApplet(Applet::Piv, 0xFB, 0x00, Reset);
    dispatcher.RegisterApplet(Applet::Piv, 0xDB, 0x3F, PutData);
    dispatcher.RegisterApplet(Applet::Piv, 0xEE, 0x00, Finish);
}

}  // namespace keysim
