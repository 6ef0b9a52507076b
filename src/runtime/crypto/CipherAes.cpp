/*
 * Builds the AES S-box, its inverse and the combined round tables at compile time, expands a 128-,
 * 192- or 256-bit key into round keys, and encrypts or decrypts single 16-byte blocks. A block is
 * handled as four big-endian column words, and each inner round is four table lookups per word.
 * AesSetKey must run first, and the decrypt flag decides which block function the schedule fits:
 * the plain schedule feeds AesEncryptBlock, and the reversed, InvMixColumns-adjusted one feeds
 * AesDecryptBlock. AesCipher checks the size id and the length, builds a schedule on the stack,
 * runs the ECB or CBC driver over the matching block function and then wipes the schedule.
 */
#include "runtime/crypto/CipherAes.h"

#include <array>

#include "runtime/KaLog.h"
#include "runtime/KaSafeStr.h"
#include "runtime/crypto/ByteOrder.h"
#include "runtime/crypto/CipherModes.h"

namespace {
// The S-box and round tables are derived at compile time from the
// standard's definition: multiplicative inverse in GF(2^8), then the affine
// map.
constexpr uint8_t Mul(uint8_t a, uint8_t b) {
    // Shift-and-add multiplication modulo x^8+x^4+x^3+x+1. When a bit shifts out of a, XORing 0x1B
    // reduces the result, so Mul(0x80, 2) first gives 0x00 ^ 0x1B and returns 0x1B.
    uint8_t r = 0;
    while (b != 0) {
        if (b & 1) r ^= a;
        a = uint8_t((a << 1) ^ ((a & 0x80) ? 0x1B : 0));
        b >>= 1;
    }
    return r;
}

constexpr std::array<uint8_t, 256> MakeSbox() {
    // Inverses through the powers of the generator 3: g^k runs over every
    // non-zero element once, and the inverse of g^k is g^(255 - k). One walk
    // of 255 steps instead of a search per element keeps the evaluation
    // within every compiler's constant-evaluation limits.
    std::array<uint8_t, 256> power{};
    // log is the inverse of power: power[log[x]] == x for every non-zero x.
    std::array<uint8_t, 256> log{};
    uint8_t g = 1;
    for (int k = 0; k < 255; ++k) {
        power[k] = g;
        log[g] = uint8_t(k);
        g = Mul(g, 3);
    }
    std::array<uint8_t, 256> s{};
    for (int x = 0; x < 256; ++x) {
        // Zero has no inverse and maps to 0. For x = 1, log is 0, so (255 - 0) % 255 picks
        // power[0] = 1, and 1 is its own inverse.
        uint8_t b = x == 0 ? 0 : power[(255 - log[x]) % 255];
        uint8_t r = b;
        // Affine map: the inverse XORed with its left rotations by 1 to 4 bits, then with 0x63.
        // For x = 1 this is 0x1F ^ 0x63 = 0x7C, and for x = 0 it is 0x63.
        for (int k = 1; k <= 4; ++k) r ^= uint8_t((b << k) | (b >> (8 - k)));
        s[x] = uint8_t(r ^ 0x63);
    }
    return s;
}
constexpr std::array<uint8_t, 256> kSbox = MakeSbox();

constexpr std::array<uint8_t, 256> MakeInvSbox() {
    std::array<uint8_t, 256> s{};
    // Scatters the indices back through the S-box. This is a full inverse only because kSbox is a
    // permutation of 0..255.
    for (int x = 0; x < 256; ++x) s[kSbox[x]] = uint8_t(x);
    return s;
}
constexpr std::array<uint8_t, 256> kInvSbox = MakeInvSbox();

constexpr uint32_t Word(uint8_t a, uint8_t b, uint8_t c, uint8_t d) {
    return (uint32_t(a) << 24) | (uint32_t(b) << 16) | (uint32_t(c) << 8) | d;
}
constexpr uint32_t Ror(uint32_t v, int n) {
    // A shift by 32 is undefined for a 32-bit value, so n = 0 returns v unchanged.
    return n == 0 ? v : (v >> n) | (v << (32 - n));
}

using Table = std::array<std::array<uint32_t, 256>, 4>;
constexpr Table MakeTe() {
    Table t{};
    for (int x = 0; x < 256; ++x) {
        uint8_t s = kSbox[x];
        // One lookup does SubBytes and one MixColumns column: (2s, s, s, 3s) is the column that
        // byte s at row 0 contributes to. t[k] is that word rotated right by 8k, giving the
        // contribution of a byte at row k.
        uint32_t w = Word(Mul(s, 2), s, s, Mul(s, 3));
        for (int k = 0; k < 4; ++k) t[k][x] = Ror(w, 8 * k);
    }
    return t;
}
constexpr Table MakeTd() {
    Table t{};
    for (int x = 0; x < 256; ++x) {
        uint8_t s = kInvSbox[x];
        // The decryption tables pair the inverse S-box with the InvMixColumns coefficients 14, 9,
        // 13 and 11, laid out the same way as kTe.
        uint32_t w = Word(Mul(s, 14), Mul(s, 9), Mul(s, 13), Mul(s, 11));
        for (int k = 0; k < 4; ++k) t[k][x] = Ror(w, 8 * k);
    }
    return t;
}
constexpr Table kTe = MakeTe();
constexpr Table kTd = MakeTd();

inline uint32_t SubWord(uint32_t w) {
    return Word(kSbox[w >> 24], kSbox[(w >> 16) & 0xFF], kSbox[(w >> 8) & 0xFF], kSbox[w & 0xFF]);
}
inline uint32_t InvMixColumn(uint32_t w) {
    // Each kTd entry applies the inverse S-box before InvMixColumns. Passing the bytes through
    // kSbox first cancels that, so only InvMixColumns acts on w, which is what the equivalent
    // inverse schedule needs.
    return kTd[0][kSbox[w >> 24]] ^ kTd[1][kSbox[(w >> 16) & 0xFF]] ^
           kTd[2][kSbox[(w >> 8) & 0xFF]] ^ kTd[3][kSbox[w & 0xFF]];
}
}  // namespace

// Returns KA_E_INVALID_PARAM, leaving ks untouched, when a pointer is null or keyBits is not 128,
// 192 or 256. rounds = nk + 6 gives 10, 12 or 14 rounds and 44, 52 or 60 schedule words, so a
// 256-bit key fills rk exactly.
KaResult AesSetKey(AesKey* ks, const uint8_t* key, uint32_t keyBits, bool decrypt) {
    if (ks == nullptr || key == nullptr) return KA_E_INVALID_PARAM;
    if (keyBits != 128 && keyBits != 192 && keyBits != 256) return KA_E_INVALID_PARAM;
    const uint32_t nk = keyBits / 32;
    ks->rounds = nk + 6;
    const uint32_t total = 4 * (ks->rounds + 1);
    uint32_t* w = ks->rk;
    // The key is read as big-endian words, the same layout the block functions use for the state.
    for (uint32_t i = 0; i < nk; ++i) w[i] = LoadBe32(key + 4 * i);
    uint8_t rcon = 1;
    for (uint32_t i = nk; i < total; ++i) {
        uint32_t t = w[i - 1];
        // At each multiple of nk the word is rotated by one byte, substituted, and gets the round
        // constant in its top byte. rcon doubles in the field: 1, 2, 4 … 0x80, then 0x1B and 0x36.
        if (i % nk == 0) {
            t = SubWord(Rotl32(t, 8)) ^ (uint32_t(rcon) << 24);
            rcon = Mul(rcon, 2);
        } else if (nk > 6 && i % nk == 4) {
            t = SubWord(t);
        }
        w[i] = w[i - nk] ^ t;
    }
    if (decrypt) {
        // Equivalent inverse cipher: round keys in reverse order, the inner
        // ones passed through InvMixColumns.
        for (uint32_t i = 0, j = total - 4; i < j; i += 4, j -= 4)
            for (int k = 0; k < 4; ++k) {
                uint32_t t = w[i + k];
                w[i + k] = w[j + k];
                w[j + k] = t;
            }
        // The first and last keys stay as they are: the initial AddRoundKey and the last round
        // have no InvMixColumns to move the key through.
        for (uint32_t i = 4; i < total - 4; ++i) w[i] = InvMixColumn(w[i]);
    }
    return KA_OK;
}

// Does no checks; ks must hold a schedule built with decrypt false. Rounds 1 to rounds-1 use the
// combined tables, and the last round uses the plain S-box because it has no MixColumns.
void AesEncryptBlock(const AesKey* ks, const uint8_t in[16], uint8_t out[16]) {
    const uint32_t* rk = ks->rk;
    uint32_t s0 = LoadBe32(in) ^ rk[0], s1 = LoadBe32(in + 4) ^ rk[1];
    uint32_t s2 = LoadBe32(in + 8) ^ rk[2], s3 = LoadBe32(in + 12) ^ rk[3];
    for (uint32_t r = 1; r < ks->rounds; ++r) {
        rk += 4;
        // ShiftRows is folded into the reads: output column c takes row k from column (c + k) mod
        // 4.
        uint32_t t0 = kTe[0][s0 >> 24] ^ kTe[1][(s1 >> 16) & 0xFF] ^ kTe[2][(s2 >> 8) & 0xFF] ^
                      kTe[3][s3 & 0xFF] ^ rk[0];
        uint32_t t1 = kTe[0][s1 >> 24] ^ kTe[1][(s2 >> 16) & 0xFF] ^ kTe[2][(s3 >> 8) & 0xFF] ^
                      kTe[3][s0 & 0xFF] ^ rk[1];
        uint32_t t2 = kTe[0][s2 >> 24] ^ kTe[1][(s3 >> 16) & 0xFF] ^ kTe[2][(s0 >> 8) & 0xFF] ^
                      kTe[3][s1 & 0xFF] ^ rk[2];
        uint32_t t3 = kTe[0][s3 >> 24] ^ kTe[1][(s0 >> 16) & 0xFF] ^ kTe[2][(s1 >> 8) & 0xFF] ^
                      kTe[3][s2 & 0xFF] ^ rk[3];
        s0 = t0;
        s1 = t1;
        s2 = t2;
        s3 = t3;
    }
    // Last round key: SubBytes and ShiftRows by plain S-box lookups, then AddRoundKey.
    rk += 4;
    StoreBe32(out, Word(kSbox[s0 >> 24], kSbox[(s1 >> 16) & 0xFF], kSbox[(s2 >> 8) & 0xFF],
                        kSbox[s3 & 0xFF]) ^
                       rk[0]);
    StoreBe32(out + 4, Word(kSbox[s1 >> 24], kSbox[(s2 >> 16) & 0xFF], kSbox[(s3 >> 8) & 0xFF],
                            kSbox[s0 & 0xFF]) ^
                           rk[1]);
    StoreBe32(out + 8, Word(kSbox[s2 >> 24], kSbox[(s3 >> 16) & 0xFF], kSbox[(s0 >> 8) & 0xFF],
                            kSbox[s1 & 0xFF]) ^
                           rk[2]);
    StoreBe32(out + 12, Word(kSbox[s3 >> 24], kSbox[(s0 >> 16) & 0xFF], kSbox[(s1 >> 8) & 0xFF],
                             kSbox[s2 & 0xFF]) ^
                            rk[3]);
}

// Needs a schedule built with decrypt true. Inverse ShiftRows reads row k from column (c - k) mod
// 4, so t0 takes row 1 from s3, row 2 from s2 and row 3 from s1.
void AesDecryptBlock(const AesKey* ks, const uint8_t in[16], uint8_t out[16]) {
    const uint32_t* rk = ks->rk;
    uint32_t s0 = LoadBe32(in) ^ rk[0], s1 = LoadBe32(in + 4) ^ rk[1];
    uint32_t s2 = LoadBe32(in + 8) ^ rk[2], s3 = LoadBe32(in + 12) ^ rk[3];
    for (uint32_t r = 1; r < ks->rounds; ++r) {
        rk += 4;
        uint32_t t0 = kTd[0][s0 >> 24] ^ kTd[1][(s3 >> 16) & 0xFF] ^ kTd[2][(s2 >> 8) & 0xFF] ^
                      kTd[3][s1 & 0xFF] ^ rk[0];
        uint32_t t1 = kTd[0][s1 >> 24] ^ kTd[1][(s0 >> 16) & 0xFF] ^ kTd[2][(s3 >> 8) & 0xFF] ^
                      kTd[3][s2 & 0xFF] ^ rk[1];
        uint32_t t2 = kTd[0][s2 >> 24] ^ kTd[1][(s1 >> 16) & 0xFF] ^ kTd[2][(s0 >> 8) & 0xFF] ^
                      kTd[3][s3 & 0xFF] ^ rk[2];
        uint32_t t3 = kTd[0][s3 >> 24] ^ kTd[1][(s2 >> 16) & 0xFF] ^ kTd[2][(s1 >> 8) & 0xFF] ^
                      kTd[3][s0 & 0xFF] ^ rk[3];
        s0 = t0;
        s1 = t1;
        s2 = t2;
        s3 = t3;
    }
    rk += 4;
    StoreBe32(out, Word(kInvSbox[s0 >> 24], kInvSbox[(s3 >> 16) & 0xFF], kInvSbox[(s2 >> 8) & 0xFF],
                        kInvSbox[s1 & 0xFF]) ^
                       rk[0]);
    StoreBe32(out + 4, Word(kInvSbox[s1 >> 24], kInvSbox[(s0 >> 16) & 0xFF],
                            kInvSbox[(s3 >> 8) & 0xFF], kInvSbox[s2 & 0xFF]) ^
                           rk[1]);
    StoreBe32(out + 8, Word(kInvSbox[s2 >> 24], kInvSbox[(s1 >> 16) & 0xFF],
                            kInvSbox[(s0 >> 8) & 0xFF], kInvSbox[s3 & 0xFF]) ^
                           rk[2]);
    StoreBe32(out + 12, Word(kInvSbox[s3 >> 24], kInvSbox[(s2 >> 16) & 0xFF],
                             kInvSbox[(s1 >> 8) & 0xFF], kInvSbox[s0 & 0xFF]) ^
                            rk[3]);
}

// The size id maps 0x8 to 128, 0x10 to 192 and 0x20 to 256 bits; any other id gives
// KA_E_INVALID_PARAM.
KaResult AesCipher(uint32_t id, bool cbc, bool decrypt, const uint8_t* key, const uint8_t* iv,
                   const uint8_t* in, uint32_t length, uint8_t* out, uint32_t* outLength) {
    if (key == nullptr || in == nullptr || out == nullptr) return KA_E_INVALID_PARAM;
    // Zero or partial-block lengths are logged and rejected; no padding is done.
    if (length == 0 || length % 16 != 0) {
        KA_LOG(LOG_LEVEL_ERROR, "AES length %u is not a whole number of blocks", length);
        return KA_E_INVALID_PARAM;
    }
    uint32_t bits = id == 0x8 ? 128 : id == 0x10 ? 192 : id == 0x20 ? 256 : 0;
    if (bits == 0) return KA_E_INVALID_PARAM;
    AesKey ks;
    // The AesSetKey result cannot be an error here, because key, &ks and bits were already
    // checked. The decrypt flag matches the schedule to the lambda that will use it.
    AesSetKey(&ks, key, bits, decrypt);
    auto enc = [&ks](const uint8_t* i, uint8_t* o) { AesEncryptBlock(&ks, i, o); };
    auto dec = [&ks](const uint8_t* i, uint8_t* o) { AesDecryptBlock(&ks, i, o); };
    // Exactly one of the four conditions holds, so exactly one mode driver runs.
    if (!cbc && !decrypt) EcbRun<16>(enc, in, length, out);
    if (!cbc && decrypt) EcbRun<16>(dec, in, length, out);
    if (cbc && !decrypt) CbcEncryptRun<16>(enc, iv, in, length, out);
    if (cbc && decrypt) CbcDecryptRun<16>(dec, iv, in, length, out);
    // The expanded key is erased from the stack. The output is always as long as the input,
    // because ECB and CBC here never pad.
    KaSecureZero(&ks, sizeof(ks));
    if (outLength != nullptr) *outLength = length;
    return KA_OK;
}
