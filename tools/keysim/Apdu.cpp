/*
 * Parses command APDUs and routes each one to a handler keyed by INS and P1, either for the
 * selected applet or for every applet. The constructor registers the CTAP pass-through and then
 * every group of commands. Handle parses the raw bytes, picks a handler, runs it, and for a reply
 * that waits for a touch supplies cancel and timeout status words when the handler gave none.
 * WithStatusWord appends a status word to every reply an Outcome can produce.
 */
#include "Apdu.h"

#include "DevInfoApdus.h"
#include "Fingerprints.h"
#include "HotpSlot.h"
#include "OtpApplet.h"

namespace keysim {

bool ParseApdu(const uint8_t* bytes, size_t len, Apdu* out) {
    if (len < 4) return false;
    Apdu a;
    a.cla = bytes[0];
    a.ins = bytes[1];
    a.p1 = bytes[2];
    a.p2 = bytes[3];
    if (len == 4) {  // no data, no Le
        *out = a;
        return true;
    }
    if (len == 5) {  // Le only
        // A short Le of 0 means 256.
        a.le = bytes[4] == 0 ? 256 : bytes[4];
        *out = a;
        return true;
    }
    // Seven bytes starting with 00 carry only an extended Le: 00 01 00 gives 256 and 00 00 00
    // gives 65536. Parsed as an extended Lc, 00 01 00 would claim 256 data bytes and be rejected.
    if (len == 7 && bytes[4] == 0) {  // extended Le only
        const int le = bytes[5] << 8 | bytes[6];
        a.le = le == 0 ? 65536 : le;
        *out = a;
        return true;
    }
    size_t lc, at;
    const bool extended = bytes[4] == 0;
    if (!extended) {
        lc = bytes[4];
        at = 5;
    } else {
        if (len < 7) return false;
        lc = static_cast<size_t>(bytes[5]) << 8 | bytes[6];
        at = 7;
    }
    // An Lc of zero, or data that runs past the end, is rejected.
    if (lc == 0 || at + lc > len) return false;
    size_t rest = len - at - lc;  // Le: none, one byte, or two (extended)
    if (rest > 2) return false;
    const uint8_t* le = bytes + at + lc;
    // One trailing byte sets Le only after a short Lc, and two only after an extended Lc. The
    // mixed cases still parse but leave le as Apdu was constructed.
    if (rest == 1 && !extended) a.le = le[0] == 0 ? 256 : le[0];
    if (rest == 2 && extended) a.le = (le[0] << 8 | le[1]) == 0 ? 65536 : (le[0] << 8 | le[1]);
    a.data.assign(bytes + at, bytes + at + lc);
    *out = a;
    return true;
}

std::vector<uint8_t> StatusWordOnly(uint16_t sw) {
    return {static_cast<uint8_t>(sw >> 8), static_cast<uint8_t>(sw)};
}

Outcome WithStatusWord(Outcome o, uint16_t sw) {
    auto append = [sw](std::vector<uint8_t> v) {
        v.push_back(static_cast<uint8_t>(sw >> 8));
        v.push_back(static_cast<uint8_t>(sw));
        return v;
    };
    o.reply = append(o.reply);
    if (o.wait) o.wait = AppendStatusWord(o.wait, sw);
    if (o.waitTouch) {
        auto inner = o.onTouch;
        // inner is copied into the wrapper, so the status word is appended to whatever onTouch
        // produces when it finally runs.
        o.onTouch = [inner, append] { return append(inner()); };
        o.onCancel = append(o.onCancel);
        o.onTimeout = append(o.onTimeout);
    }
    return o;
}

ApduDispatcher::ApduDispatcher(Authenticator& authenticator) : m_authenticator(authenticator) {
    // APDU_CTAP_PASSTHROUGH: a CTAP2 command byte and its CBOR.
    Register(0xC5, 0x03, [this](KeyState& state, const Apdu& apdu) {
        // An empty pass-through is a wrong length. Otherwise the CTAP status sits inside the reply
        // and SW_OK follows it.
        if (apdu.data.empty()) return Outcome::Now(StatusWordOnly(SW_WRONG_LENGTH));
        return WithStatusWord(m_authenticator.Handle(state, apdu.data.data(), apdu.data.size()),
                              SW_OK);
    });
    RegisterDevInfoApdus(*this);
    RegisterOtpApdus(*this);
    RegisterHotpApdus(*this);
    RegisterFingerprintApdus(*this);
    RegisterVendorConfig(*this);
    RegisterServiceMode(*this);
    RegisterOpenPgpApplet(*this);
    RegisterPivApplet(*this);
}

Outcome ApduDispatcher::Handle(KeyState& state, const uint8_t* bytes, size_t len) {
    Apdu apdu;
    // Bytes that fail to parse get SW_WRONG_LENGTH without reaching any handler.
    if (!ParseApdu(bytes, len, &apdu)) return Outcome::Now(StatusWordOnly(SW_WRONG_LENGTH));
    return Handle(state, apdu);
}

Outcome ApduDispatcher::Handle(KeyState& state, const Apdu& apdu) {
    const Handler* handler = nullptr;
    auto applet =
        m_appletHandlers.find({static_cast<uint8_t>(state.applets.selected), apdu.ins, apdu.p1});
    if (applet != m_appletHandlers.end()) handler = &applet->second;
    auto it = m_handlers.find({apdu.ins, apdu.p1});
    if (handler == nullptr && it != m_handlers.end()) handler = &it->second;
    // An INS and P1 with no handler, in the applet or outside it, answers SW_INS_NOT_SUPPORTED.
    if (handler == nullptr) return Outcome::Now(StatusWordOnly(SW_INS_NOT_SUPPORTED));
    Outcome o = (*handler)(state, apdu);
    if (o.waitTouch) {
        // A maker's command cancelled or timed out ends with its own status
        // word; a CTAP command in the pass-through carries the CTAP status.
        if (o.onCancel.empty()) o.onCancel = StatusWordOnly(SW_CANCELLED);
        if (o.onTimeout.empty()) o.onTimeout = StatusWordOnly(SW_USER_TIMEOUT);
    }
    return o;
}

}  // namespace keysim
