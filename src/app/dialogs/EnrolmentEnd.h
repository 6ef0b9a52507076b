// How an enrolment ended, read from what the key's enrolment call gave.
#pragma once
#include <cstdint>

enum class EnrolmentEnd {
    kDone,
    kTimedOut,
    // The key would not take the finger: "Fingerprint is incorrect!". Any
    // answer of the key that is not one of the refusals below, for the key
    // reports a finger it cannot use with an answer of its own.
    kFingerRejected,
    // The enrolment could not be made at all: a refusal the program knows
    // (the slot taken, the user not verified, the key full, a cancel), the
    // key gone, or an exchange that failed or could not be read. The page
    // says what follows.
    kRefused,
};

// `result` as the device API gives it: a status word as 0xE0610000 | SW, on
// a key with CTAP 2.1 biometrics also a CTAP status as the key sent it.
EnrolmentEnd ReadEnrolmentResult(uint32_t result, bool ctap21Bio);
