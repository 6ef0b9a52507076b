// SM3 (GB/T 32905-2016).
#include <cstring>

#include "runtime/crypto/HashAlgorithms.h"

namespace {
constexpr uint32_t kInit[8] = {0x7380166f, 0x4914b2b9, 0x172442d7, 0xda8a0600,
                               0xa96f30bc, 0x163138aa, 0xe38dee4d, 0xb0fb0e4e};

inline uint32_t P0(uint32_t x) {
    return x ^ Rotl32(x, 9) ^ Rotl32(x, 17);
}
inline uint32_t P1(uint32_t x) {
    return x ^ Rotl32(x, 15) ^ Rotl32(x, 23);
}

// Unlike SHA-256, the whole 68-word schedule is expanded before the rounds run.
void Compress(uint32_t v[8], const uint8_t* p, size_t blocks) {
    for (; blocks != 0; --blocks, p += 64) {
        // 68 words because round j reads w[j + 4], and j goes up to 63.
        uint32_t w[68];
        for (int j = 0; j < 16; ++j) w[j] = LoadBe32(p + 4 * j);
        for (int j = 16; j < 68; ++j)
            w[j] =
                P1(w[j - 16] ^ w[j - 9] ^ Rotl32(w[j - 3], 15)) ^ Rotl32(w[j - 13], 7) ^ w[j - 6];
        uint32_t a = v[0], b = v[1], c = v[2], d = v[3], e = v[4], f = v[5], g = v[6], h = v[7];
        // ff and gg are computed by the caller from the variables before this round changes them.
        // The rotation of t by j & 31 wraps, so round 40 rotates by 8. d takes c before c is
        // overwritten, and h takes g before g is overwritten, so the order of assignments matters.
        auto round = [&](int j, uint32_t t, uint32_t ff, uint32_t gg) {
            uint32_t a12 = Rotl32(a, 12);
            uint32_t ss1 = Rotl32(a12 + e + Rotl32(t, unsigned(j) & 31), 7);
            uint32_t ss2 = ss1 ^ a12;
            uint32_t tt1 = ff + d + ss2 + (w[j] ^ w[j + 4]);
            uint32_t tt2 = gg + h + ss1 + w[j];
            d = c;
            c = Rotl32(b, 9);
            b = a;
            a = tt1;
            h = g;
            g = Rotl32(f, 19);
            f = e;
            e = P0(tt2);
        };
        // Rounds 0 to 15 use one constant with XOR mixing; rounds 16 to 63 use a second constant
        // with majority and choose.
        for (int j = 0; j < 16; ++j) round(j, 0x79cc4519, a ^ b ^ c, e ^ f ^ g);
        for (int j = 16; j < 64; ++j)
            round(j, 0x7a879d8a, (a & b) | (a & c) | (b & c), (e & f) | (~e & g));
        // The block's result is folded into the chaining value by XOR, not by addition.
        v[0] ^= a;
        v[1] ^= b;
        v[2] ^= c;
        v[3] ^= d;
        v[4] ^= e;
        v[5] ^= f;
        v[6] ^= g;
        v[7] ^= h;
    }
}
}  // namespace

void Sm3Init(Sm3State* s) {
    std::memset(s, 0, sizeof(*s));
    std::memcpy(s->h, kInit, sizeof(kInit));
}

void Sm3Load(Sm3State* s, const uint8_t state[32]) {
    std::memset(s, 0, sizeof(*s));
    for (int i = 0; i < 8; ++i) s->h[i] = LoadBe32(state + 4 * i);
}

void Sm3Update(Sm3State* s, const uint8_t* data, size_t n) {
    MdUpdate(s->m, data, n, [s](const uint8_t* p, size_t b) { Compress(s->h, p, b); });
}

void Sm3Final(Sm3State* s, uint8_t out[32]) {
    MdFinish(s->m, true, [s](const uint8_t* p, size_t b) { Compress(s->h, p, b); });
    // Output is the chaining value as eight big-endian words.
    for (int i = 0; i < 8; ++i) StoreBe32(out + 4 * i, s->h[i]);
}
