/*
 * Pads data into out by one of five schemes. It first checks the parameters and works out the
 * padded length. It then either reports that length, when out is null, or writes the padded block
 * when the caller's capacity allows it.
 */
#include <cstring>

#include "runtime/KaAlg.h"
#include "runtime/KaRandom.h"

KaResult KaPadding(const uint8_t* data, uint32_t n, uint32_t kind, uint32_t param, uint8_t* out,
                   uint32_t* outLength) {
    if ((data == nullptr && n > 0) || param == 0) return KA_E_INVALID_PARAM;
    uint64_t total = 0;
    switch (kind) {
        case KA_PAD_ZERO_LEFT:
            // Zero-left padding gives exactly param bytes, so data longer than param is refused.
            if (param < n) return KA_E_INVALID_PARAM;
            total = param;
            break;
        case KA_PAD_PKCS1_TYPE1:
        case KA_PAD_PKCS1_TYPE2:
        case KA_PAD_TYPE9:
            // The block needs a zero byte, the kind byte and a zero separator besides the data:
            // param 16 takes at most 13 bytes.
            if (n == 0 || param < 4 || n > param - 3) return KA_E_INVALID_PARAM;
            total = param;
            break;
        case KA_PAD_PKCS7:
            if (param > 256) return KA_E_INVALID_PARAM;
            // n=5, param=8 gives 8 (three bytes of 3); n=8 gives 16, a whole block of 8s.
            total = static_cast<uint64_t>(n) + (param - n % param);
            break;
        case KA_PAD_ISO7816: {
            uint32_t rem = n % param;
            // n=20, param=8 gives 24; n=16 gives 16, nothing added; n=0 gives 8.
            uint32_t p = rem != 0 ? param - rem : (n == 0 ? param : 0);
            total = static_cast<uint64_t>(n) + p;
            break;
        }
        default:
            return KA_E_INVALID_PARAM;
    }
    // PKCS7 on an n near UINT32_MAX can pass this limit.
    if (total > UINT32_MAX) return KA_E_TOO_LARGE;
    // A null out is a size query: only the needed length is returned.
    if (out == nullptr) {
        if (outLength != nullptr) *outLength = static_cast<uint32_t>(total);
        return KA_OK;
    }
    // The caller's capacity is respected: a short buffer is refused with the
    // size it needs, never written past.
    if (outLength == nullptr) return KA_E_INVALID_PARAM;
    if (*outLength < total) {
        *outLength = static_cast<uint32_t>(total);
        return KA_E_BUFFER_TOO_SMALL;
    }
    const uint32_t T = static_cast<uint32_t>(total);
    switch (kind) {
        case KA_PAD_ZERO_LEFT:
            std::memmove(out + (T - n), data, n);
            std::memset(out, 0, T - n);
            break;
        case KA_PAD_PKCS1_TYPE1:
        case KA_PAD_PKCS1_TYPE2:
        case KA_PAD_TYPE9: {
            // The data goes to the end first, so the header can be written in front even when out
            // is data. With param=16 and n=10: 00, kind, three filler bytes, 00 at index 5, then
            // data at 6..15.
            std::memmove(out + (T - n), data, n);
            out[0] = 0x00;
            out[1] = static_cast<uint8_t>(kind);
            if (kind == KA_PAD_PKCS1_TYPE2) {
                KaRandomNonZeroBytes(out + 2, T - n - 3);
            } else {
                std::memset(out + 2, 0xFF, T - n - 3);
            }
            out[T - n - 1] = 0x00;
            break;
        }
        case KA_PAD_PKCS7: {
            if (out != data && n != 0) std::memmove(out, data, n);
            uint8_t p = static_cast<uint8_t>(T - n);  // 256 wraps to 0, as a byte must
            std::memset(out + n, p, T - n);
            break;
        }
        case KA_PAD_ISO7816:
            if (out != data && n != 0) std::memmove(out, data, n);
            // With nothing to add (p is 0), the 0x80 marker is not written.
            if (T > n) {
                out[n] = 0x80;
                std::memset(out + n + 1, 0, T - n - 1);
            }
            break;
    }
    *outLength = T;
    return KA_OK;
}
