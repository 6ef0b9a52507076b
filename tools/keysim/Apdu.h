// The maker's APDUs, as they arrive in the vendor command 0xC1 (and, later,
// feature reports and the smart-card front): parsing and one handler per
// (INS, P1). Replies end with a status word.
#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <tuple>
#include <vector>

#include "Authenticator.h"
#include "KeyState.h"
#include "Outcome.h"

namespace keysim {

struct Apdu {
    uint8_t cla = 0, ins = 0, p1 = 0, p2 = 0;
    std::vector<uint8_t> data;
    int le = -1;  // bytes the host expects back: -1 none, else 1 to 65536 (00 counts as the most)
};

// Short (Lc one byte) and extended (00 HH LL) forms; a trailing Le is
// allowed. False for a malformed APDU.
bool ParseApdu(const uint8_t* bytes, size_t len, Apdu* out);

constexpr uint16_t SW_OK = 0x9000;
constexpr uint16_t SW_WRONG_LENGTH = 0x6700;
constexpr uint16_t SW_INS_NOT_SUPPORTED = 0x6D00;
constexpr uint16_t SW_CLA_NOT_SUPPORTED = 0x6E00;
constexpr uint16_t SW_SECURITY_NOT_SATISFIED = 0x6982;
constexpr uint16_t SW_AUTH_BLOCKED = 0x6983;
constexpr uint16_t SW_CONDITIONS_NOT_SATISFIED = 0x6985;
constexpr uint16_t SW_WRONG_DATA = 0x6A80;
constexpr uint16_t SW_FILE_NOT_FOUND = 0x6A82;
constexpr uint16_t SW_WRONG_P1P2 = 0x6A86;
constexpr uint16_t SW_CANCELLED = 0x6FF8;
constexpr uint16_t SW_USER_TIMEOUT = 0x6FF9;

class ApduDispatcher {
  public:
    using Handler = std::function<Outcome(KeyState& state, const Apdu& apdu)>;

    explicit ApduDispatcher(Authenticator& authenticator);
    void Register(uint8_t ins, uint8_t p1, Handler handler) {
        m_handlers[{ins, p1}] = std::move(handler);
    }
    // A command of one applet: it answers only while that applet is
    // selected, and before the key's own commands.
    void RegisterApplet(Applet applet, uint8_t ins, uint8_t p1, Handler handler) {
        m_appletHandlers[{static_cast<uint8_t>(applet), ins, p1}] = std::move(handler);
    }
    Outcome Handle(KeyState& state, const uint8_t* bytes, size_t len);
    // The same for an APDU already parsed (a card's chained parts joined).
    Outcome Handle(KeyState& state, const Apdu& apdu);

  private:
    Authenticator& m_authenticator;
    std::map<std::pair<uint8_t, uint8_t>, Handler> m_handlers;
    std::map<std::tuple<uint8_t, uint8_t, uint8_t>, Handler> m_appletHandlers;
};

// The maker's APDUs by feature, one file each.
void RegisterVendorConfig(ApduDispatcher& dispatcher);
void RegisterServiceMode(ApduDispatcher& dispatcher);
void RegisterOpenPgpApplet(ApduDispatcher& dispatcher);
void RegisterPivApplet(ApduDispatcher& dispatcher);

// Appends a status word to every reply of an outcome.
Outcome WithStatusWord(Outcome o, uint16_t sw);
std::vector<uint8_t> StatusWordOnly(uint16_t sw);

}  // namespace keysim
