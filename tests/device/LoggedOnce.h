// How a failed device-API call is logged: one record that names its
// operation, last; the step that failed logs its code where it failed, and
// no layer repeats it on the way up. Every handle operation of the device
// API in one table, to run on a key gone from under its handle.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "RingCapture.h"
#include "device/CredentialList.h"
#include "device/DevInfoBlock.h"
#include "device/OtpAccount.h"

// The records a call left: those after *seen, which then moves past them.
std::vector<std::string> NewTexts(RingCapture& ring, size_t* seen);

// A failed call's records (texts) hold one that names its operation, last,
// and no record of the code twice; a call that succeeds names no failure.
// what: the case, for the failure messages.
void ExpectLoggedOnce(const std::string& what, const char* operation, uint32_t result,
                      const std::vector<std::string>& texts);

// A failed call and the result it must give.
struct LoggedCase {
    const char* operation;
    std::function<uint32_t()> call;
    uint32_t result;
};

// Runs each call and checks its records.
void ExpectEachLoggedOnce(RingCapture& ring, const std::vector<LoggedCase>& cases);

// Where the handle operations write what they read.
struct CallOutputs {
    DevInfoBlock info{};
    uint32_t a = 0, b = 0, c = 0;
    uint8_t byte = 0;
    uint8_t token[64] = {};
    CredentialList credentials{};
    FpList fingerprints{};
    char text[128] = {};
    OtpAccountTable accounts{};
};

// One handle operation of the device API, with arguments that its own
// checks let through. needsKey: it cannot succeed without the key.
struct HandleCall {
    const char* operation;
    std::function<uint32_t(uint32_t)> call;
    bool needsKey = true;
};

// Every handle operation of the device API, writing into o.
std::vector<HandleCall> EveryHandleOperation(CallOutputs& o);

// A key gone from under an open handle and the result its calls give; the
// operations that give another (one its manager lacks: 2; one it does
// without the key: 0).
struct GoneKey {
    const char* label;
    uint32_t handle;
    uint32_t gone;
    std::vector<std::pair<std::string, uint32_t>> otherResults;
};

// The operations the manager of the maker's APDUs (feature reports, the
// maker's card) does not offer: 2 each.
std::vector<std::pair<std::string, uint32_t>> NotOfferedByTheApduManager();

// Every handle operation on a key that is gone: each that needs the key
// fails as the key is gone (or gives its other result); the transport logs
// the failed exchange once, the device API names the operation once, and no
// layer between them repeats the code.
void ExpectEveryOperationLoggedOnce(RingCapture& ring, const GoneKey& key);
