// CTAP 2.1 bio enrolment, answered by a key whose fingerprints are driven
// through CTAP 2.1: authenticatorBioEnrollment (0x09) and its preview
// (0x40) share one handler; the maker's 0xB0 enrols without a PIN while
// none is set. Subcommands: enrollBegin, enrollCaptureNextSample (each
// waits for a finger; a good one counts down the remaining samples, an
// unknown one is a poor-quality sample), cancelCurrentEnrollment,
// enumerateEnrollments, setFriendlyName, removeEnrollment,
// getFingerprintSensorInfo; and getModality. pinUvAuthParam is checked
// with PIN/UV auth protocol 1 or 2 over 01 || subCommand ||
// subCommandParams as received; for 0x09 the token must carry the bio
// enrolment permission, the preview predating permissions.
#pragma once
#include "Authenticator.h"

namespace keysim {

constexpr uint8_t CTAP2_BIO_ENROLLMENT = 0x09;
constexpr uint8_t CTAP2_BIO_ENROLLMENT_PREVIEW = 0x40;
constexpr uint8_t CTAP2_BIO_ENROLLMENT_VENDOR = 0xB0;

void RegisterBioEnrollment(Authenticator& authenticator);

}  // namespace keysim
