/*
 * Runs the RC4 stream cipher. Init permutes the 256-entry table under the key, Crypt XORs
 * keystream bytes over a buffer and saves x and y so that later calls continue the same stream,
 * and KaAlgRc4 copies the input into out, runs both steps in place and wipes the state.
 */
#include "runtime/crypto/CipherRc4.h"

#include <cstring>

#include "runtime/KaSafeStr.h"

void KaAlgRc4Init(KaRc4State* st, const uint8_t* key, uint32_t keyLength) {
    for (uint32_t i = 0; i < 256; ++i) st->s[i] = i;
    uint32_t j = 0;
    for (uint32_t i = 0; i < 256; ++i) {
        // The key bytes repeat cyclically through i % keyLength, so keyLength must be non-zero;
        // KaAlgRc4 checks for 1..256.
        j = (j + st->s[i] + key[i % keyLength]) & 0xFF;
        uint32_t t = st->s[i];
        st->s[i] = st->s[j];
        st->s[j] = t;
    }
    st->x = 0;
    st->y = 0;
}

// Works on local copies of x and y and stores them back, so two calls over n and m bytes give the
// same keystream as one call over n + m bytes.
void KaAlgRc4Crypt(KaRc4State* st, uint8_t* buffer, size_t length) {
    uint32_t x = st->x, y = st->y;
    for (size_t n = 0; n < length; ++n) {
        x = (x + 1) & 0xFF;
        uint32_t sx = st->s[x];
        y = (y + sx) & 0xFF;
        uint32_t sy = st->s[y];
        st->s[x] = sy;
        st->s[y] = sx;
        buffer[n] ^= uint8_t(st->s[(sx + sy) & 0xFF]);
    }
    st->x = uint16_t(x);
    st->y = uint16_t(y);
}

KaResult KaAlgRc4(const uint8_t* key, uint32_t keyLength, const uint8_t* in, uint32_t length,
                  uint8_t* out) {
    if (key == nullptr || in == nullptr || out == nullptr) return KA_E_INVALID_PARAM;
    if (keyLength < 1 || keyLength > 256 || length == 0) return KA_E_INVALID_PARAM;
    // memmove allows in and out to overlap; when they are the same buffer it is encrypted in
    // place.
    if (out != in) std::memmove(out, in, length);
    KaRc4State st;
    KaAlgRc4Init(&st, key, keyLength);
    KaAlgRc4Crypt(&st, out, length);
    KaSecureZero(&st, sizeof(st));
    return KA_OK;
}
