// The Keccak-f[1600] sponge (FIPS 202) for SHA-3 and for Keccak as first
// submitted.
#include <cstring>

#include "runtime/crypto/HashAlgorithms.h"

namespace {
// One constant per round, XORed into lane 0 in the iota step.
constexpr uint64_t kRoundConstants[24] = {
    0x0000000000000001ULL, 0x0000000000008082ULL, 0x800000000000808AULL, 0x8000000080008000ULL,
    0x000000000000808BULL, 0x0000000080000001ULL, 0x8000000080008081ULL, 0x8000000000008009ULL,
    0x000000000000008AULL, 0x0000000000000088ULL, 0x0000000080008009ULL, 0x000000008000000AULL,
    0x000000008000808BULL, 0x800000000000008BULL, 0x8000000000008089ULL, 0x8000000000008003ULL,
    0x8000000000008002ULL, 0x8000000000000080ULL, 0x000000000000800AULL, 0x800000008000000AULL,
    0x8000000080008081ULL, 0x8000000000008080ULL, 0x0000000080000001ULL, 0x8000000080008008ULL};
// Rho offsets and the lane each step of the pi walk moves to.
constexpr unsigned kRho[24] = {1,  3,  6,  10, 15, 21, 28, 36, 45, 55, 2,  14,
                               27, 41, 56, 8,  25, 43, 62, 18, 39, 61, 20, 44};
constexpr unsigned kPi[24] = {10, 7,  11, 17, 18, 3, 5,  16, 8,  21, 24, 4,
                              15, 23, 19, 13, 12, 2, 20, 14, 22, 9,  6,  1};

// Lanes are little-endian: byte index 9 lands in bits 8 to 15 of lane 1.
inline void XorByte(uint64_t a[25], uint32_t index, uint8_t value) {
    a[index / 8] ^= uint64_t(value) << (8 * (index % 8));
}
}  // namespace

void KeccakF1600(uint64_t a[25]) {
    for (int round = 0; round < 24; ++round) {
        uint64_t c[5];
        // Theta: c[x] is the parity of column x. Each lane then takes the parities of its two
        // neighbouring columns, one of them rotated by 1.
        for (int x = 0; x < 5; ++x) c[x] = a[x] ^ a[x + 5] ^ a[x + 10] ^ a[x + 15] ^ a[x + 20];
        for (int x = 0; x < 5; ++x) {
            uint64_t d = c[(x + 4) % 5] ^ Rotl64(c[(x + 1) % 5], 1);
            for (int y = 0; y < 25; y += 5) a[y + x] ^= d;
        }
        // Rho and pi in one walk starting at lane 1: each lane goes to position kPi[i], rotated by
        // kRho[i], and t carries the lane it displaced.
        uint64_t t = a[1];
        for (int i = 0; i < 24; ++i) {
            uint64_t next = a[kPi[i]];
            a[kPi[i]] = Rotl64(t, kRho[i]);
            t = next;
        }
        for (int y = 0; y < 25; y += 5) {
            uint64_t row[5];
            for (int x = 0; x < 5; ++x) row[x] = a[y + x];
            // Chi reads a copy of the row, because updating in place would feed already-changed
            // lanes into the neighbours that follow.
            for (int x = 0; x < 5; ++x) a[y + x] = row[x] ^ (~row[(x + 1) % 5] & row[(x + 2) % 5]);
        }
        // Iota.
        a[0] ^= kRoundConstants[round];
    }
}

// The capacity is twice the digest, e.g. 32-byte digests give a rate of 136 and 64-byte digests
// give 72.
uint32_t KeccakRate(uint32_t digestSize) {
    return 200 - 2 * digestSize;
}

void KeccakInit(KeccakState* s, uint32_t digestSize, uint8_t padByte) {
    std::memset(s, 0, sizeof(*s));
    s->rate = KeccakRate(digestSize);
    s->digest = digestSize;
    s->padByte = padByte;
}

void KeccakLoad(KeccakState* s, const uint8_t state[200]) {
    for (int i = 0; i < 25; ++i) s->a[i] = LoadLe64(state + 8 * i);
    s->fill = 0;
}

void KeccakUpdate(KeccakState* s, const uint8_t* data, size_t n) {
    while (n != 0) {
        // Fast path: when nothing is pending and a whole rate block is available, it is XORed in a
        // word at a time. Otherwise bytes go in one by one until a block fills.
        if (s->fill == 0 && n >= s->rate) {
            for (uint32_t i = 0; i < s->rate / 8; ++i) s->a[i] ^= LoadLe64(data + 8 * i);
            KeccakF1600(s->a);
            data += s->rate;
            n -= s->rate;
            continue;
        }
        // fill never reaches rate across calls, because a full block is permuted and fill is reset
        // right away.
        XorByte(s->a, s->fill++, *data++);
        --n;
        if (s->fill == s->rate) {
            KeccakF1600(s->a);
            s->fill = 0;
        }
    }
}

void KeccakFinal(KeccakState* s, uint8_t* out) {
    // Pad byte at the first free position, 0x80 at the last rate byte. When fill is rate - 1 both
    // fall on the same byte and combine, e.g. 0x06 ^ 0x80 = 0x86.
    XorByte(s->a, s->fill, s->padByte);
    XorByte(s->a, s->rate - 1, 0x80);
    KeccakF1600(s->a);
    // Every digest here is shorter than the rate, so one squeeze suffices.
    uint8_t lanes[200];
    for (int i = 0; i < 25; ++i) StoreLe64(lanes + 8 * i, s->a[i]);
    std::memcpy(out, lanes, s->digest);
    // Only fill is reset. The lanes still hold the permuted state, so a new message needs
    // KeccakInit or KeccakLoad first.
    s->fill = 0;
}
