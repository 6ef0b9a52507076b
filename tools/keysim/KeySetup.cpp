#include "KeySetup.h"

namespace keysim {
namespace {

// The seed of the RFC 4226 test vectors, for a model that comes with its
// HOTP slot configured.
const char kPresetSeed[] = "12345678901234567890";

}  // namespace

void LoadKeyApplets(KeyState& state) {
    const KeyModel& m = state.model;
    state.otp.capacity = m.otpCapacity;
    state.otp.listPart = m.otpListPart;
    state.interfaces.disabled = m.info.disabledIf & (IF_FIDO | IF_OTP | IF_CCID);
    state.interfaces.keypad = m.info.numericKeypad;
    // A model that comes with a fingerprint: one unnamed template, numbered
    // as its dialect numbers them.
    if (m.fingerprint && m.info.fpEnrolled)
        state.fingerprints.templates.push_back(
            {static_cast<uint8_t>(m.info.ctap21Bio ? 1 : 0), ""});
    if (m.info.hotpConfigured) {
        state.hotp.seed.assign(kPresetSeed, kPresetSeed + sizeof(kPresetSeed) - 1);
        state.hotp.digits = 6;
    }
}

void PowerUpKeyApplets(KeyState& state) {
    InterfaceState& ifs = state.interfaces;
    ifs.activeDisabled = ifs.disabled;
    ifs.activeAutoEnter = ifs.autoEnter;
    ifs.activeKeypad = ifs.keypad;
    state.otp.pendingParts.clear();
    state.otp.knowsTime = false;
    state.vendor.challenge.clear();
    state.fingerprints.matchedAt.reset();
    state.fingerprints.enrolling = false;
}

}  // namespace keysim
