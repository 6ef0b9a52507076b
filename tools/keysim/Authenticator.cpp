#include "Authenticator.h"

#include "InterfaceSettings.h"

namespace keysim {

Authenticator::Authenticator() {
    Register(CTAP2_GET_INFO, CtapGetInfo);
    Register(CTAP2_SELECTION, CtapSelection);
}

Outcome Authenticator::Handle(KeyState& state, const uint8_t* message, size_t len) {
    if (len == 0) return Outcome::Now({CTAP1_ERR_INVALID_LENGTH});
    if (FidoSwitchedOff(state)) return Outcome::Now({CTAP1_ERR_INVALID_COMMAND});
    auto it = m_handlers.find(message[0]);
    if (it == m_handlers.end()) return Outcome::Now({CTAP1_ERR_INVALID_COMMAND});
    Outcome o = it->second(state, message + 1, len - 1);
    if (o.waitTouch) {
        if (o.onCancel.empty()) o.onCancel = {CTAP2_ERR_KEEPALIVE_CANCEL};
        if (o.onTimeout.empty()) o.onTimeout = {CTAP2_ERR_USER_ACTION_TIMEOUT};
    }
    return o;
}

}  // namespace keysim
