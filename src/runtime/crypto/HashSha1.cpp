// SHA-1 (FIPS 180-4).
#include <cstring>

#include "runtime/crypto/HashAlgorithms.h"

namespace {
constexpr uint32_t kInit[5] = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0};

void Compress(uint32_t h[5], const uint8_t* p, size_t blocks) {
    for (; blocks != 0; --blocks, p += 64) {
        uint32_t w[80];
        for (int i = 0; i < 16; ++i) w[i] = LoadBe32(p + 4 * i);
        for (int i = 16; i < 80; ++i) w[i] = Rotl32(w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16], 1);
        uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4];
        auto step = [&](uint32_t f, uint32_t k, uint32_t wi) {
            uint32_t t = Rotl32(a, 5) + f + e + k + wi;
            e = d;
            d = c;
            c = Rotl32(b, 30);
            b = a;
            a = t;
        };
        for (int i = 0; i < 20; ++i) step((b & c) | (~b & d), 0x5A827999, w[i]);
        for (int i = 20; i < 40; ++i) step(b ^ c ^ d, 0x6ED9EBA1, w[i]);
        for (int i = 40; i < 60; ++i) step((b & c) | (b & d) | (c & d), 0x8F1BBCDC, w[i]);
        for (int i = 60; i < 80; ++i) step(b ^ c ^ d, 0xCA62C1D6, w[i]);
        h[0] += a;
        h[1] += b;
        h[2] += c;
        h[3] += d;
        h[4] += e;
    }
}
}  // namespace

void Sha1Init(Sha1State* s) {
    std::memset(s, 0, sizeof(*s));
    std::memcpy(s->h, kInit, sizeof(kInit));
}

void Sha1Load(Sha1State* s, const uint8_t state[20]) {
    std::memset(s, 0, sizeof(*s));
    for (int i = 0; i < 5; ++i) s->h[i] = LoadBe32(state + 4 * i);
}

void Sha1Update(Sha1State* s, const uint8_t* data, size_t n) {
    MdUpdate(s->m, data, n, [s](const uint8_t* p, size_t b) { Compress(s->h, p, b); });
}

void Sha1Final(Sha1State* s, uint8_t out[20]) {
    MdFinish(s->m, true, [s](const uint8_t* p, size_t b) { Compress(s->h, p, b); });
    for (int i = 0; i < 5; ++i) StoreBe32(out + 4 * i, s->h[i]);
}
