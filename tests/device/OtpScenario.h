// The OTP accounts, the HOTP slot and the interface settings through the
// device API, against a simulated key on whatever transport the handle was
// opened on; every write is checked against the key's JSON dump and memory,
// every code against the RFC 4226 and RFC 6238 test vectors.
#pragma once
#include <cstdint>

#include "SimKey.h"

// Adds accounts of every shape, lists them in parts, refreshes (with the
// six-second rule), touch-refreshes with and without a press, deletes one,
// reads the usage and erases them all.
void RunOtpAccountScenario(uint32_t handle, keysim::SimKey& key);
// A hundred accounts with the longest names on a key that holds 100.
void RunHundredAccounts(uint32_t handle, keysim::SimKey& key);
// A proposed seed, the RFC 4226 seed written and typed on a press, deleted.
void RunHotpScenario(uint32_t handle, keysim::SimKey& key);
// Every interface and option write; supported false: the manager has none.
void RunSettingsScenario(uint32_t handle, keysim::SimKey& key, bool supported);
