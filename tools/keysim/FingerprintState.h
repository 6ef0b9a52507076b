// What a key with a fingerprint sensor remembers: its templates with their
// names, a verification that still holds, and a CTAP 2.1 enrolment in
// progress. (The retries of its built-in verification are the FIDO side's
// uvRetries.)
#pragma once
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace keysim {

constexpr size_t MAX_TEMPLATES = 30;

struct FpTemplate {
    uint8_t id = 0;
    std::string name;
};

struct FingerprintState {
    std::vector<FpTemplate> templates;  // in the order they were enrolled
    // When a good finger was last verified through the maker's command: the
    // next commands need no authorisation for a while from then (none:
    // not since the key was powered up).
    std::optional<std::chrono::steady_clock::time_point> matchedAt;
    // A CTAP 2.1 enrolment between enrollBegin and its last sample.
    bool enrolling = false;
    uint8_t enrolId = 0;
    uint8_t remaining = 0;
    // What the sensor saw, for the dump.
    uint64_t goodSamples = 0;
    uint64_t badSamples = 0;
    uint64_t matches = 0;
    uint64_t mismatches = 0;
    // Bio enrolment commands received: 0x09, its preview 0x40, the maker's 0xB0.
    uint64_t bioCommands = 0;
    uint64_t bioPreviewCommands = 0;
    uint64_t bioVendorCommands = 0;

    const FpTemplate* Find(uint8_t id) const {
        for (const auto& t : templates)
            if (t.id == id) return &t;
        return nullptr;
    }
};

}  // namespace keysim
