// The maker's APDUs, as they arrive in the vendor command 0xC1 (and, later,
// feature reports and the smart-card front): parsing and one handler per
// (INS, P1). Replies end with a status word.
#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <vector>

#include "Authenticator.h"
#include "KeyState.h"
#include "Outcome.h"

namespace keysim {

struct Apdu {
    uint8_t cla = 0, ins = 0, p1 = 0, p2 = 0;
    std::vector<uint8_t> data;
    int le = -1;  // bytes the host expects back; -1 when the APDU has no Le
};

// Short (Lc one byte) and extended (00 HH LL) forms; a trailing Le is
// allowed. False for a malformed APDU.
bool ParseApdu(const uint8_t* bytes, size_t len, Apdu* out);

constexpr uint16_t SW_OK = 0x9000;
constexpr uint16_t SW_WRONG_LENGTH = 0x6700;
constexpr uint16_t SW_INS_NOT_SUPPORTED = 0x6D00;
constexpr uint16_t SW_CANCELLED = 0x6FF8;
constexpr uint16_t SW_USER_TIMEOUT = 0x6FF9;

class ApduDispatcher {
  public:
    using Handler = std::function<Outcome(KeyState& state, const Apdu& apdu)>;

    explicit ApduDispatcher(Authenticator& authenticator);
    void Register(uint8_t ins, uint8_t p1, Handler handler) {
        m_handlers[{ins, p1}] = std::move(handler);
    }
    // The handler registered for (ins, p1), or none.
    Handler Lookup(uint8_t ins, uint8_t p1) const {
        auto it = m_handlers.find({ins, p1});
        return it == m_handlers.end() ? Handler() : it->second;
    }
    Outcome Handle(KeyState& state, const uint8_t* bytes, size_t len);

  private:
    Authenticator& m_authenticator;
    std::map<std::pair<uint8_t, uint8_t>, Handler> m_handlers;
};

// Appends a status word to every reply of an outcome.
Outcome WithStatusWord(Outcome o, uint16_t sw);
std::vector<uint8_t> StatusWordOnly(uint16_t sw);

}  // namespace keysim
