#include "Apdu.h"

#include "DevInfoApdus.h"
#include "DeviceRandom.h"
#include "Fingerprints.h"
#include "HotpSlot.h"
#include "InterfaceSettings.h"
#include "OtpApplet.h"

namespace keysim {

bool ParseApdu(const uint8_t* bytes, size_t len, Apdu* out) {
    if (len < 4) return false;
    Apdu a;
    a.cla = bytes[0];
    a.ins = bytes[1];
    a.p1 = bytes[2];
    a.p2 = bytes[3];
    if (len == 4 || len == 5) {  // no data; maybe Le
        if (len == 5) a.le = bytes[4] == 0 ? 256 : bytes[4];
        *out = a;
        return true;
    }
    size_t lc, at;
    if (bytes[4] != 0) {
        lc = bytes[4];
        at = 5;
    } else {
        if (len < 7) return false;
        lc = static_cast<size_t>(bytes[5]) << 8 | bytes[6];
        at = 7;
    }
    if (lc == 0 || at + lc > len) return false;
    size_t rest = len - at - lc;  // Le: none, one byte, or two (extended)
    if (rest > 2) return false;
    a.data.assign(bytes + at, bytes + at + lc);
    if (rest == 1) a.le = bytes[len - 1] == 0 ? 256 : bytes[len - 1];
    if (rest == 2) {
        const int le = bytes[len - 2] << 8 | bytes[len - 1];
        a.le = le == 0 ? 65536 : le;
    }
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
        o.onTouch = [inner, append] { return append(inner()); };
        o.onCancel = append(o.onCancel);
        o.onTimeout = append(o.onTimeout);
    }
    return o;
}

ApduDispatcher::ApduDispatcher(Authenticator& authenticator) : m_authenticator(authenticator) {
    // APDU_CTAP_PASSTHROUGH: a CTAP2 command byte and its CBOR.
    Register(0xC5, 0x03, [this](KeyState& state, const Apdu& apdu) {
        if (apdu.data.empty()) return Outcome::Now(StatusWordOnly(SW_WRONG_LENGTH));
        return WithStatusWord(m_authenticator.Handle(state, apdu.data.data(), apdu.data.size()),
                              SW_OK);
    });
    RegisterDevInfoApdus(*this);
    RegisterInterfaceApdus(*this);
    RegisterRandomApdus(*this);
    RegisterOtpApdus(*this);
    RegisterHotpApdus(*this);
    RegisterFingerprintApdus(*this);
}

Outcome ApduDispatcher::Handle(KeyState& state, const uint8_t* bytes, size_t len) {
    Apdu apdu;
    if (!ParseApdu(bytes, len, &apdu)) return Outcome::Now(StatusWordOnly(SW_WRONG_LENGTH));
    auto it = m_handlers.find({apdu.ins, apdu.p1});
    if (it == m_handlers.end()) return Outcome::Now(StatusWordOnly(SW_INS_NOT_SUPPORTED));
    Outcome o = it->second(state, apdu);
    if (o.waitTouch) {
        // A maker's command cancelled or timed out ends with its own status
        // word; a CTAP command in the pass-through carries the CTAP status.
        if (o.onCancel.empty()) o.onCancel = StatusWordOnly(SW_CANCELLED);
        if (o.onTimeout.empty()) o.onTimeout = StatusWordOnly(SW_USER_TIMEOUT);
    }
    return o;
}

}  // namespace keysim
