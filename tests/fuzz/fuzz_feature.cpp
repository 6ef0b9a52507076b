// Feature-report reassembly: the first byte chooses a poll request and the
// capacity, then 65-byte reports follow as GetFeature gives them.
#include <cstddef>
#include <cstdint>

#include "device/FeatureReply.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const uint32_t capacity = 64u << (data[0] >> 5);  // 64 to 8192 bytes
    FeatureReply reply((data[0] & 1) != 0, capacity);
    for (size_t at = 1; at + FEATURE_REPORT <= size; at += FEATURE_REPORT) {
        const FeatureVerdict v = reply.Take(data + at);
        if (reply.Data().size() > capacity) __builtin_trap();
        if (v == FeatureVerdict::Resend) reply.Restart();
        if (v == FeatureVerdict::Complete || v == FeatureVerdict::BadFrame ||
            v == FeatureVerdict::TooLong)
            break;
    }
    return 0;
}
