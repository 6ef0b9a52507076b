// Fingerprint management through the device API against a simulated key
// with a sensor driven by the maker's commands, on whatever transport the
// handle was opened on; checked against the key's JSON dump.
#pragma once
#include <cstdint>

#include "SimKey.h"

// The key starts with one unnamed fingerprint and no PIN: the device
// information lists it; enrolment shows every progress step; a PIN token
// authorises enrolment and deletion; rename, enumerate, a cancelled
// enrolment, verification good and bad down to the lock-out.
// hid false: a card, whose transport shows no progress and has no way to
// stop a running exchange; the progress and the cancel are left out.
void RunVendorFingerprintScenario(uint32_t handle, keysim::SimKey& key, bool hid = true);

// A key that drives its fingerprints with CTAP 2.1 bio enrolment: the
// maker's enrolment without PIN, then with a PIN and its token enrolment
// with every sample counted, enumerate, rename, a cancel while a sample is
// awaited, delete, and verification by the sensor.
void RunBioFingerprintScenario(uint32_t handle, keysim::SimKey& key);
