// SHA-256 (FIPS 180-4).
#include <cstring>

#include "runtime/crypto/HashAlgorithms.h"

namespace {
// Chaining value a fresh state starts from, copied into s->h by Sha256Init.
constexpr uint32_t kInit[8] = {
    0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a, 0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19,
};

// One constant per round, added as kK[i] in round i of SHA256_ROUND.
constexpr uint32_t kK[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2,
};

// Eight rounds per step over a 16-word rolling schedule; the working
// variables rotate names instead of moving values.
#define SHA256_S0(x) (Rotr32(x, 2) ^ Rotr32(x, 13) ^ Rotr32(x, 22))
// S0 mixes a and S1 mixes e inside each round; G0 and G1 below expand the message schedule, and
// their plain right shift drops bits where the rotations keep them.
#define SHA256_S1(x) (Rotr32(x, 6) ^ Rotr32(x, 11) ^ Rotr32(x, 25))
#define SHA256_G0(x) (Rotr32(x, 7) ^ Rotr32(x, 18) ^ ((x) >> 3))
#define SHA256_G1(x) (Rotr32(x, 17) ^ Rotr32(x, 19) ^ ((x) >> 10))
// For i of 16 and up, slot i&15 still holds w[i-16] and is overwritten in place with the new word,
// because (i+14)&15, (i+9)&15 and (i+1)&15 are the slots of w[i-2], w[i-7] and w[i-15]; at i = 16,
// slot 0 becomes w[0] + G1(w[14]) + w[9] + G0(w[1]). d += t1 yields the next e and h becomes the
// next a, so the caller only has to shift the argument names.
#define SHA256_ROUND(a, b, c, d, e, f, g, h, i)                                                    \
    do {                                                                                           \
        uint32_t wi = (i) < 16 ? w[(i)&15]                                                         \
                               : (w[(i)&15] += SHA256_G1(w[((i) + 14) & 15]) + w[((i) + 9) & 15] + \
                                               SHA256_G0(w[((i) + 1) & 15]));                      \
        uint32_t t1 = h + SHA256_S1(e) + (g ^ (e & (f ^ g))) + kK[i] + wi;                         \
        d += t1;                                                                                   \
        h = t1 + SHA256_S0(a) + ((a & b) | (c & (a | b)));                                         \
    } while (0)

// Compresses blocks consecutive 64-byte blocks from p into st, each read as sixteen big-endian
// words; zero blocks leaves st unchanged.
void Compress(uint32_t st[8], const uint8_t* p, size_t blocks) {
    for (; blocks != 0; --blocks, p += 64) {
        uint32_t w[16];
        for (int i = 0; i < 16; ++i) w[i] = LoadBe32(p + 4 * i);
        uint32_t a = st[0], b = st[1], c = st[2], d = st[3], e = st[4], f = st[5], g = st[6],
                 h = st[7];
        // Each round shifts the names right by one, so after eight rounds a..h again name the
        // variables in order and no value has to be moved.
        for (int i = 0; i < 64; i += 8) {
            SHA256_ROUND(a, b, c, d, e, f, g, h, i);
            SHA256_ROUND(h, a, b, c, d, e, f, g, i + 1);
            SHA256_ROUND(g, h, a, b, c, d, e, f, i + 2);
            SHA256_ROUND(f, g, h, a, b, c, d, e, i + 3);
            SHA256_ROUND(e, f, g, h, a, b, c, d, i + 4);
            SHA256_ROUND(d, e, f, g, h, a, b, c, i + 5);
            SHA256_ROUND(c, d, e, f, g, h, a, b, i + 6);
            SHA256_ROUND(b, c, d, e, f, g, h, a, i + 7);
        }
        // The block's result is added word by word to the chaining value, not stored over it.
        st[0] += a;
        st[1] += b;
        st[2] += c;
        st[3] += d;
        st[4] += e;
        st[5] += f;
        st[6] += g;
        st[7] += h;
    }
}
}  // namespace

void Sha256Init(Sha256State* s) {
    std::memset(s, 0, sizeof(*s));
    std::memcpy(s->h, kInit, sizeof(kInit));
}

// The zeroing resets the byte count, so a loaded state counts message length from zero.
void Sha256Load(Sha256State* s, const uint8_t state[32]) {
    std::memset(s, 0, sizeof(*s));
    for (int i = 0; i < 8; ++i) s->h[i] = LoadBe32(state + 4 * i);
}

void Sha256Update(Sha256State* s, const uint8_t* data, size_t n) {
    // The callback compresses b whole 64-byte blocks starting at p into s->h.
    MdUpdate(s->m, data, n, [s](const uint8_t* p, size_t b) { Compress(s->h, p, b); });
}

void Sha256Final(Sha256State* s, uint8_t out[32]) {
    MdFinish(s->m, true, [s](const uint8_t* p, size_t b) { Compress(s->h, p, b); });
    // The digest is the final chaining value written out as eight big-endian words.
    for (int i = 0; i < 8; ++i) StoreBe32(out + 4 * i, s->h[i]);
}
