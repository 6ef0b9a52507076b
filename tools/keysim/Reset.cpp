// authenticatorReset (0x07): allowed only within the reset window after
// power-up, and only once the user touches the key.
#include "Authenticator.h"

namespace keysim {

Outcome CtapReset(KeyState& state, const uint8_t*, size_t len) {
    if (len != 0) return CtapStatusOnly(CTAP1_ERR_INVALID_LENGTH);
    if (state.now - state.fido.powerUp > state.fido.resetWindow)
        return CtapStatusOnly(CTAP2_ERR_NOT_ALLOWED);
    Outcome o;
    o.waitTouch = true;
    o.onTouch = [&state] {
        FactoryReset(state);
        return std::vector<uint8_t>{CTAP2_OK};
    };
    return o;
}

}  // namespace keysim
