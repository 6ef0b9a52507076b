// SHA-1 (FIPS 180-4).
#include <cstring>

#include "runtime/crypto/HashAlgorithms.h"

namespace {
// SHA-1 initial chaining value.
constexpr uint32_t kInit[5] = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0};

// Rounds unrolled over a 16-word rolling message schedule; the working
// variables rotate names instead of moving values.
#define SHA1_W(i) \
    (w[(i)&15] = Rotl32(w[((i) + 13) & 15] ^ w[((i) + 8) & 15] ^ w[((i) + 2) & 15] ^ w[(i)&15], 1))
// Adds into e and rotates b by 30. The callers rotate the variable names, so no values are copied
// between steps.
#define SHA1_ROUND(a, b, c, d, e, f, k, wi)   \
    do {                                      \
        e += Rotl32(a, 5) + (f) + (k) + (wi); \
        b = Rotl32(b, 30);                    \
    } while (0)
// Selection: bits of b choose between c and d.
#define SHA1_F1(b, c, d) (d ^ (b & (c ^ d)))
// Parity, used for steps 20 to 39 and 60 to 79.
#define SHA1_F2(b, c, d) (b ^ c ^ d)
// Majority of b, c and d.
#define SHA1_F3(b, c, d) ((b & c) | (d & (b | c)))
// Each call shifts the names by one position, so after five steps a to e hold their roles again.
#define SHA1_FIVE(i, F, k, W)                             \
    SHA1_ROUND(a, b, c, d, e, F(b, c, d), k, W(i));       \
    SHA1_ROUND(e, a, b, c, d, F(a, b, c), k, W((i) + 1)); \
    SHA1_ROUND(d, e, a, b, c, F(e, a, b), k, W((i) + 2)); \
    SHA1_ROUND(c, d, e, a, b, F(d, e, a), k, W((i) + 3)); \
    SHA1_ROUND(b, c, d, e, a, F(c, d, e), k, W((i) + 4))
// Steps 0 to 15 read the loaded words directly. SHA1_W from step 16 overwrites slot i & 15, which
// held word i - 16; its other reads, (i+13), (i+8) and (i+2) mod 16, are words i-3, i-8 and i-14.
#define SHA1_LOAD(i) (w[(i)&15])

void Compress(uint32_t h[5], const uint8_t* p, size_t blocks) {
    for (; blocks != 0; --blocks, p += 64) {
        uint32_t w[16];
        for (int i = 0; i < 16; ++i) w[i] = LoadBe32(p + 4 * i);
        uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4];
        SHA1_FIVE(0, SHA1_F1, 0x5A827999, SHA1_LOAD);
        SHA1_FIVE(5, SHA1_F1, 0x5A827999, SHA1_LOAD);
        SHA1_FIVE(10, SHA1_F1, 0x5A827999, SHA1_LOAD);
        // Steps 15 to 19 are written out because step 15 still reads a loaded word and step 16
        // starts the computed schedule.
        SHA1_ROUND(a, b, c, d, e, SHA1_F1(b, c, d), 0x5A827999, SHA1_LOAD(15));
        SHA1_ROUND(e, a, b, c, d, SHA1_F1(a, b, c), 0x5A827999, SHA1_W(16));
        SHA1_ROUND(d, e, a, b, c, SHA1_F1(e, a, b), 0x5A827999, SHA1_W(17));
        SHA1_ROUND(c, d, e, a, b, SHA1_F1(d, e, a), 0x5A827999, SHA1_W(18));
        SHA1_ROUND(b, c, d, e, a, SHA1_F1(c, d, e), 0x5A827999, SHA1_W(19));
        SHA1_FIVE(20, SHA1_F2, 0x6ED9EBA1, SHA1_W);
        SHA1_FIVE(25, SHA1_F2, 0x6ED9EBA1, SHA1_W);
        SHA1_FIVE(30, SHA1_F2, 0x6ED9EBA1, SHA1_W);
        SHA1_FIVE(35, SHA1_F2, 0x6ED9EBA1, SHA1_W);
        SHA1_FIVE(40, SHA1_F3, 0x8F1BBCDC, SHA1_W);
        SHA1_FIVE(45, SHA1_F3, 0x8F1BBCDC, SHA1_W);
        SHA1_FIVE(50, SHA1_F3, 0x8F1BBCDC, SHA1_W);
        SHA1_FIVE(55, SHA1_F3, 0x8F1BBCDC, SHA1_W);
        SHA1_FIVE(60, SHA1_F2, 0xCA62C1D6, SHA1_W);
        SHA1_FIVE(65, SHA1_F2, 0xCA62C1D6, SHA1_W);
        SHA1_FIVE(70, SHA1_F2, 0xCA62C1D6, SHA1_W);
        SHA1_FIVE(75, SHA1_F2, 0xCA62C1D6, SHA1_W);
        h[0] += a;
        h[1] += b;
        h[2] += c;
        h[3] += d;
        h[4] += e;
    }
}
}  // namespace

// Zeroing clears the buffer fill and the byte count along with h.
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
    // true gives a big-endian bit length, matching the big-endian digest words.
    MdFinish(s->m, true, [s](const uint8_t* p, size_t b) { Compress(s->h, p, b); });
    for (int i = 0; i < 5; ++i) StoreBe32(out + 4 * i, s->h[i]);
}
