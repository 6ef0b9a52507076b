// RIPEMD-160 (Dobbertin, Bosselaers, Preneel).
#include <cstring>

#include "runtime/crypto/HashAlgorithms.h"

namespace {
constexpr uint32_t kInit[5] = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0};

// The message word each of the 80 left-line steps reads; kRp does the same for the right line.
constexpr uint8_t kR[80] = {0, 1,  2,  3,  4,  5,  6,  7,  8,  9, 10, 11, 12, 13, 14, 15,
                            7, 4,  13, 1,  10, 6,  15, 3,  12, 0, 9,  5,  2,  14, 11, 8,
                            3, 10, 14, 4,  9,  15, 8,  1,  2,  7, 0,  6,  13, 11, 5,  12,
                            1, 9,  11, 10, 0,  8,  12, 4,  13, 3, 7,  15, 14, 5,  6,  2,
                            4, 0,  5,  9,  7,  12, 2,  10, 14, 1, 3,  8,  11, 6,  15, 13};
constexpr uint8_t kRp[80] = {5,  14, 7,  0, 9, 2,  11, 4,  13, 6,  15, 8,  1,  10, 3,  12,
                             6,  11, 3,  7, 0, 13, 5,  10, 14, 15, 8,  12, 4,  9,  1,  2,
                             15, 5,  1,  3, 7, 14, 6,  9,  11, 8,  12, 2,  10, 0,  4,  13,
                             8,  6,  4,  1, 3, 11, 15, 0,  5,  12, 2,  13, 9,  7,  10, 14,
                             12, 15, 10, 4, 1, 5,  8,  7,  6,  2,  13, 14, 0,  3,  9,  11};
// Left-line rotation amounts per step; kSp holds the right line's.
constexpr uint8_t kS[80] = {11, 14, 15, 12, 5,  8,  7,  9,  11, 13, 14, 15, 6,  7,  9,  8,
                            7,  6,  8,  13, 11, 9,  7,  15, 7,  12, 15, 9,  11, 7,  13, 12,
                            11, 13, 6,  7,  14, 9,  13, 15, 14, 8,  13, 6,  5,  12, 7,  5,
                            11, 12, 14, 15, 14, 15, 9,  8,  9,  14, 5,  6,  8,  6,  5,  12,
                            9,  15, 5,  11, 6,  8,  13, 12, 5,  12, 13, 14, 11, 8,  5,  6};
constexpr uint8_t kSp[80] = {8,  9,  9,  11, 13, 15, 15, 5,  7,  7,  8,  11, 14, 14, 12, 6,
                             9,  13, 15, 7,  12, 8,  9,  11, 7,  7,  12, 7,  6,  15, 13, 11,
                             9,  7,  15, 11, 8,  6,  6,  14, 12, 13, 5,  14, 13, 13, 7,  5,
                             15, 5,  8,  11, 14, 14, 6,  14, 6,  9,  12, 9,  12, 5,  15, 8,
                             8,  5,  12, 9,  12, 5,  14, 6,  8,  13, 6,  5,  15, 13, 11, 11};
// Additive constants per group of 16 steps, kK for the left line and kKp for the right.
constexpr uint32_t kK[5] = {0x00000000, 0x5A827999, 0x6ED9EBA1, 0x8F1BBCDC, 0xA953FD4E};
constexpr uint32_t kKp[5] = {0x50A28BE6, 0x5C4DD124, 0x6D703EF3, 0x7A6D76E9, 0x00000000};

// round is 0 to 4, and anything else falls to the last function. The right line passes 4 - round,
// so it uses the functions in reverse order.
inline uint32_t F(int round, uint32_t x, uint32_t y, uint32_t z) {
    switch (round) {
        case 0:
            return x ^ y ^ z;
        case 1:
            return (x & y) | (~x & z);
        case 2:
            return (x | ~y) ^ z;
        case 3:
            return (x & z) | (y & ~z);
        default:
            return x ^ (y | ~z);
    }
}

// Runs two independent five-word lines over each block and then combines them crosswise into h.
void Compress(uint32_t h[5], const uint8_t* p, size_t blocks) {
    for (; blocks != 0; --blocks, p += 64) {
        uint32_t x[16];
        // Message words are little-endian, unlike SHA-1.
        for (int i = 0; i < 16; ++i) x[i] = LoadLe32(p + 4 * i);
        uint32_t al = h[0], bl = h[1], cl = h[2], dl = h[3], el = h[4];
        uint32_t ar = h[0], br = h[1], cr = h[2], dr = h[3], er = h[4];
        for (int j = 0; j < 80; ++j) {
            int round = j >> 4;
            // Rotate the sum, add e; the old c then moves on rotated by 10. Both lines repeat this
            // with their own tables.
            uint32_t t = Rotl32(al + F(round, bl, cl, dl) + x[kR[j]] + kK[round], kS[j]) + el;
            al = el;
            el = dl;
            dl = Rotl32(cl, 10);
            cl = bl;
            bl = t;
            t = Rotl32(ar + F(4 - round, br, cr, dr) + x[kRp[j]] + kKp[round], kSp[j]) + er;
            ar = er;
            er = dr;
            dr = Rotl32(cr, 10);
            cr = br;
            br = t;
        }
        // The new h[0] is held in t until the end, because h[0] is still read when h[4] is
        // computed.
        uint32_t t = h[1] + cl + dr;
        h[1] = h[2] + dl + er;
        h[2] = h[3] + el + ar;
        h[3] = h[4] + al + br;
        h[4] = h[0] + bl + cr;
        h[0] = t;
    }
}
}  // namespace

void Rmd160Init(Rmd160State* s) {
    std::memset(s, 0, sizeof(*s));
    std::memcpy(s->h, kInit, sizeof(kInit));
}

// Clears the byte count too, so the length padded in at Final counts only data fed after the load.
void Rmd160Load(Rmd160State* s, const uint8_t state[20]) {
    std::memset(s, 0, sizeof(*s));
    for (int i = 0; i < 5; ++i) s->h[i] = LoadLe32(state + 4 * i);
}

void Rmd160Update(Rmd160State* s, const uint8_t* data, size_t n) {
    MdUpdate(s->m, data, n, [s](const uint8_t* p, size_t b) { Compress(s->h, p, b); });
}

void Rmd160Final(Rmd160State* s, uint8_t out[20]) {
    // false puts the bit length in little-endian, and the digest is written little-endian as well.
    MdFinish(s->m, false, [s](const uint8_t* p, size_t b) { Compress(s->h, p, b); });
    for (int i = 0; i < 5; ++i) StoreLe32(out + 4 * i, s->h[i]);
}
