// What a key with a fingerprint sensor remembers: its templates with their
// names, the retries of its built-in verification, a verification that
// still holds, and a CTAP 2.1 enrolment in progress.
#pragma once
#include <chrono>
#include <cstdint>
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
    uint8_t maxUvRetries = 5;
    uint8_t uvRetries = 5;  // 0: verification by finger is locked
    // A good finger verified through the maker's command spares the next
    // commands their authorisation until then.
    std::chrono::steady_clock::time_point verifiedUntil{};
    // A CTAP 2.1 enrolment between enrollBegin and its last sample.
    bool enrolling = false;
    uint8_t enrolId = 0;
    uint8_t remaining = 0;
    // What the sensor saw, for the dump.
    uint64_t goodSamples = 0;
    uint64_t badSamples = 0;
    uint64_t matches = 0;
    uint64_t mismatches = 0;

    const FpTemplate* Find(uint8_t id) const {
        for (const auto& t : templates)
            if (t.id == id) return &t;
        return nullptr;
    }
};

}  // namespace keysim
