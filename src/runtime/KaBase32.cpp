/*
 * Decodes Base32 text into bytes, five bits per character. A null output answers with the
 * announced size first, so the caller can size its buffer and call again with its capacity in
 * *length.
 */
#include <cstring>

#include "runtime/KaAlg.h"

namespace {

int Base32Value(unsigned char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= '2' && c <= '7') return 26 + (c - '2');
    return -1;
}

}  // namespace

KaResult KaBase32Decode(const char* text, uint8_t* out, uint32_t* length) {
    if (text == nullptr || text[0] == '\0' || length == nullptr) return KA_E_INVALID_PARAM;
    size_t n = std::strlen(text);
    while (n > 0 && text[n - 1] == '=') --n;
    if (n == 0) return KA_E_INVALID_PARAM;
    if (n > 0x30000000) return KA_E_TOO_LARGE;
    // The announced size is an upper bound rather than the exact count. For example, 5 characters
    // announce (5 + 7) / 8 * 5 = 5 bytes, but they carry only 25 bits, so 3 bytes are written.
    uint32_t announced = static_cast<uint32_t>((n + 7) / 8 * 5);
    if (out == nullptr) {
        *length = announced;
        return KA_OK;
    }
    uint32_t capacity = *length;
    uint32_t written = 0;
    uint32_t bits = 0;
    int bitCount = 0;
    for (size_t i = 0; i < n; ++i) {
        int v = Base32Value(static_cast<unsigned char>(text[i]));
        if (v < 0) return KA_E_FAIL;
        bits = (bits << 5) | static_cast<uint32_t>(v);
        bitCount += 5;
        // Each full byte takes the top 8 pending bits, and fewer than 8 stay behind. Trailing bits
        // that never fill a byte are dropped.
        if (bitCount >= 8) {
            bitCount -= 8;
            if (written + 1 > capacity) {
                *length = announced;
                return KA_E_BUFFER_TOO_SMALL;
            }
            out[written++] = static_cast<uint8_t>(bits >> bitCount);
            bits &= (1u << bitCount) - 1;
        }
    }
    // A single character yields 5 bits and no byte.
    if (written == 0) return KA_E_FAIL;
    *length = written;
    return KA_OK;
}
