/*
 * Builds the key's whole state from a model, powers it up and resets it to the factory. Load sets
 * the FIDO side, PIN, applets and vendor state from the model and ends with a power-up. PowerUp
 * renews the FIDO side and its tokens, then lets the applets take over their written settings.
 * FactoryReset touches only the FIDO side and fingerprints; the applets, HOTP slot and interface
 * settings stay.
 */
#include "KeyState.h"

#include "KeySetup.h"

namespace keysim {

namespace {

// The FIDO side as the model says it comes from the factory.
void FactoryFido(KeyState& s) {
    FidoState& f = s.fido;
    f.pinSet = false;
    f.pinHash.clear();
    f.pinCodePoints = 0;
    f.pinRetries = MAX_PIN_RETRIES;
    f.uvRetries = MAX_UV_RETRIES;
    f.minPinLength = s.model.minPinLength;
    f.forcePinChange = false;
    // A negative model value is kept as -1 across a reset; any other value is reset to 0.
    f.alwaysUv = s.model.info.alwaysUv < 0 ? -1 : 0;
    f.credentials.clear();
}

}  // namespace

void KeyState::Load(const KeyModel& m) {
    model = m;
    fido = FidoState{};
    FactoryFido(*this);
    // At load the model's value replaces the factory one set just above.
    fido.alwaysUv = m.info.alwaysUv;
    // A blocked PIN also stores one, with DEFAULT_PLUG_PIN when the model names none, so the key
    // has a PIN whose retries are used up.
    if (m.pinSet || !m.pin.empty() || m.info.pinBlocked) {
        const std::string pin = m.pin.empty() ? DEFAULT_PLUG_PIN : m.pin;
        StorePin(fido, crypto::Bytes(pin.begin(), pin.end()));
    }
    // Done after the PIN is stored, so the blocked count is what remains.
    if (m.info.pinBlocked) fido.pinRetries = 0;
    LoadKeyApplets(*this);
    FactoryApplets(&applets, m.pivKey);
    vendor = VendorState{};
    vendor.complexPin = m.info.complexPin;
    // Load ends with a power-up, so a fresh key starts with new tokens and running settings copied
    // from the written ones.
    PowerUp(*this, now);
}

void PowerUp(KeyState& state, Clock::time_point now) {
    PowerUp(state.fido, now);
    NewTokens(state.fido, state.model.tokenLength);
    PowerUpKeyApplets(state);
}

void FactoryReset(KeyState& state) {
    FactoryFido(state);
    // Both PIN protocols get fresh key agreements, so agreements made before the reset no longer
    // apply.
    for (int protocol : {1, 2}) RenewKeyAgreement(state.fido, protocol);
    NewTokens(state.fido, state.model.tokenLength);
    state.fido.enumeration = Enumeration{};
    // The fingerprints belong to the FIDO side: they go with it.
    state.fingerprints = FingerprintState{};
}

}  // namespace keysim
