/*
 * Helpers over FidoState. PowerUp clears only the volatile fields and leaves those kept in flash.
 * Key-agreement keys are made per protocol on first use and renewed on demand. Tokens and the
 * stored PIN are replaced as wholes.
 */
#include "FidoState.h"

namespace keysim {

void PowerUp(FidoState& f, Clock::time_point now) {
    f.pinFailsInARow = 0;
    for (auto& p : f.protocols) p = PinUvProtocolState{};
    f.permissions = 0;
    f.permissionsRpId.clear();
    f.powerUp = now;
    f.enumeration = Enumeration{};
    f.commands = 0;
}

const crypto::P256Key& KeyAgreement(FidoState& f, int protocol) {
    // Protocol 1 uses slot 0 and protocol 2 uses slot 1.
    PinUvProtocolState& p = f.protocols[protocol - 1];
    if (!p.haveKeyAgreement) {
        crypto::GenerateP256(&p.keyAgreement);
        p.haveKeyAgreement = true;
    }
    return p.keyAgreement;
}

void RenewKeyAgreement(FidoState& f, int protocol) {
    f.protocols[protocol - 1].haveKeyAgreement = false;
    KeyAgreement(f, protocol);
}

void NewTokens(FidoState& f, size_t protocolOneTokenLength) {
    f.protocols[0].token = crypto::Random(protocolOneTokenLength);
    f.protocols[1].token = crypto::Random(32);
    f.permissions = 0;
    f.permissionsRpId.clear();
}

size_t CodePoints(const crypto::Bytes& utf8) {
    size_t n = 0;
    for (uint8_t b : utf8)
        if ((b & 0xC0) != 0x80) ++n;
    return n;
}

crypto::Bytes PinHash(const crypto::Bytes& pin) {
    crypto::Bytes hash = crypto::Sha256(pin);
    hash.resize(16);
    return hash;
}

void StorePin(FidoState& f, const crypto::Bytes& pin) {
    f.pinSet = true;
    f.pinHash = PinHash(pin);
    f.pinCodePoints = CodePoints(pin);
    f.pinRetries = MAX_PIN_RETRIES;
    f.forcePinChange = false;
}

}  // namespace keysim
