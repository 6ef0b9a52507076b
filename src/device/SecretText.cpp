#include "device/SecretText.h"

#include <cstring>

#include "device/DevConvert.h"
#include "device/DevTypes.h"
#include "runtime/KaSafeStr.h"

uint32_t SecretTextLength(const char* text) {
    // Hex for one byte past the bound is the longest form of a text that
    // is too long; Base32 of as many bytes is shorter.
    constexpr size_t kReadMax = 2 * (OTP_SECRET_MAX + 1);
    return text == nullptr ? 0 : static_cast<uint32_t>(strnlen(text, kReadMax));
}

uint32_t DecodeSecretText(const char* text, uint32_t textLen, bool isHex,
                          uint8_t out[OTP_SECRET_MAX], uint32_t* lenOut) {
    if (text == nullptr || out == nullptr || lenOut == nullptr) return DEV_ERR_BAD_PARAM;
    uint32_t len = 0;
    uint32_t r = 0;
    if (isHex) {
        len = textLen / 2;
        if (len == 0 || len > OTP_SECRET_MAX || HexToBytes(out, len, text) != 0)
            r = DEV_ERR_BAD_PARAM;
    } else {
        // Bytes past the bound are dropped, and a dropped byte fails the
        // decoding: a longer secret is refused, never cut.
        len = OTP_SECRET_MAX;
        r = Base32Decode(text, textLen, out, &len);
        if (r == 0 && len == 0) r = DEV_ERR_BAD_PARAM;
    }
    if (r != 0) {
        KaSecureZero(out, OTP_SECRET_MAX);
        return DEV_ERR_BAD_PARAM;
    }
    *lenOut = len;
    return 0;
}
