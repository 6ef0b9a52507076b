// The maker's fingerprint commands (class 80, INS 57), answered by a key
// with a sensor that does not drive its fingerprints through CTAP 2.1:
//   P1 00 P2 80  00 00            list: per template L, id, L-1 name bytes;
//                                 6A83 when none is enrolled
//   P1 01 P2 00  00 00 01 00      info: templates (capacity << 8 | count),
//                                 retries left, 1 when no verification is needed
//   P1 02 P2 00  00 00 01 idx name(16) 0096 001E 001E [auth(16)]
//                                 enrol at index 0..29 from four samples; the
//                                 status byte shows each sample while it runs
//   P1 03 P2 00  00 00 01         verify a finger: match (0) or not, the matched
//                                 id, retries left; 6983 once locked
//   P1 04 P2 01  00 00 01 id [auth(16)]   delete
//   P1 05        cancel (the waiting command ends with 6F F8)
//   P1 0B P2 01  00 00 01 id name(16)     rename
// auth: the first 16 bytes of HMAC-SHA-256 keyed with the first 16 bytes of
// the PIN/UV token over the key's last GET CHALLENGE answer, which serves
// once.
// Enrolment and deletion need it while a PIN is set or fingerprints exist,
// unless a finger was verified within the last 30 seconds (counted from the
// match, never extended by the commands it spares); a given auth is always
// checked: a refusal for want of it is 6982.
#pragma once
#include <chrono>
#include <string>

#include "Apdu.h"

namespace keysim {

constexpr uint8_t INS_FINGERPRINT = 0x57;
// How long a verified finger spares the next commands their authorisation,
// from the match.
constexpr std::chrono::seconds FP_MATCH_HOLDS{30};
constexpr uint16_t SW_EXISTS = 0x6A89;

void RegisterFingerprintApdus(ApduDispatcher& dispatcher);

// The key drives its fingerprints with the maker's commands / with CTAP 2.1.
bool HasVendorFingerprints(const KeyState& state);
bool HasCtapFingerprints(const KeyState& state);

std::string FingerprintsJson(const KeyState& state);

}  // namespace keysim
