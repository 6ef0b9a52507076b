// CTAP 2.1 bio enrolment, answered by a key whose fingerprints are driven
// through CTAP 2.1: authenticatorBioEnrollment (0x09) and its preview
// (0x40) share one handler; the maker's 0xB0 enrols without a PIN while
// none is set. Subcommands: enrollBegin, enrollCaptureNextSample (each
// waits for a finger; a good one counts down the remaining samples, an
// unknown one is a poor-quality sample), cancelCurrentEnrollment,
// enumerateEnrollments, setFriendlyName, removeEnrollment,
// getFingerprintSensorInfo; and getModality. pinUvAuthParam is checked
// with PIN/UV auth protocol 1 or 2 over 01 || subCommand ||
// subCommandParams as received, and the token must carry the bio
// enrolment permission.
#pragma once
#include "Authenticator.h"

namespace keysim {

constexpr uint8_t CTAP2_BIO_ENROLLMENT = 0x09;
constexpr uint8_t CTAP2_BIO_ENROLLMENT_PREVIEW = 0x40;
constexpr uint8_t CTAP2_BIO_ENROLLMENT_VENDOR = 0xB0;

void RegisterBioEnrollment(Authenticator& authenticator);

// Checks a pinUvAuthParam over message with the key's token: protocol 1
// (16 bytes) or 2 (32 bytes). A CTAP status: 0, or the error to answer.
uint8_t CheckPinUvAuthParam(const KeyState& state, int64_t protocol,
                            const std::vector<uint8_t>& param, const std::vector<uint8_t>& message,
                            uint8_t permission);

}  // namespace keysim
