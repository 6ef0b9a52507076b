// The hash dispatcher: one context type for every digest algorithm of the
// library, chosen by a numeric id. A context may start from a caller's
// intermediate chaining value (the byte layouts are listed below) so that a
// hash computed elsewhere can be continued.
#pragma once
#include <cstddef>
#include <cstdint>

#include "runtime/KaResult.h"

enum KaHashAlg : uint32_t {
    KA_HASH_MD5 = 0x80000001,
    KA_HASH_SHA1 = 0x80000002,
    KA_HASH_SHA256 = 0x80000003,
    KA_HASH_SHA384 = 0x80000004,
    KA_HASH_SHA512 = 0x80000005,
    KA_HASH_SM3 = 0x80000006,
    KA_HASH_RESERVED = 0x80000007,  // sizes only, no computation
    KA_HASH_RIPEMD160 = 0x80000008,
    KA_HASH_SHA3_224 = 0x80000009,
    KA_HASH_SHA3_256 = 0x8000000A,
    KA_HASH_SHA3_384 = 0x8000000B,
    KA_HASH_SHA3_512 = 0x8000000C,
    KA_HASH_KECCAK_224 = 0x8000000D,
    KA_HASH_KECCAK_256 = 0x8000000E,
    KA_HASH_KECCAK_384 = 0x8000000F,
    KA_HASH_KECCAK_512 = 0x80000010,
    KA_HASH_NONE = 0x800000FF,  // a context that only carries the id
};

// Largest digest and starting state of any id.
constexpr uint32_t KA_HASH_MAX_DIGEST = 64;
constexpr uint32_t KA_HASH_MAX_STATE = 200;

struct KaHashContext;

// Starting state layouts: MD5 and RIPEMD-160 chaining words little-endian;
// SHA-1, SHA-256, SM3 32-bit words big-endian; SHA-384/512 all eight 64-bit
// words big-endian; SHA-3 and Keccak the 25 lanes, each little-endian. The
// loaded context counts message length from zero.
KaResult HashCreate(KaHashContext** out, const uint8_t* startState, uint32_t hashId);
KaResult HashUpdate(KaHashContext* ctx, const uint8_t* data, size_t length);
KaResult HashFinal(KaHashContext* ctx, uint8_t* digest);
// Wipes and frees the context.
KaResult HashFree(KaHashContext* ctx);
KaResult HashGetSizes(const KaHashContext* ctx, uint32_t* block, uint32_t* state, uint32_t* digest);
// Sizes by id without a context; KA_E_INVALID_PARAM for an unknown id.
KaResult HashSizesOf(uint32_t hashId, uint32_t* block, uint32_t* state, uint32_t* digest);
// True for the ids that compute a digest (not the reserved and no-hash ids).
bool HashComputes(uint32_t hashId);
// Sponge rate of a SHA-3 or Keccak digest size: 200 - 2 x digest size.
uint32_t KeccakRate(uint32_t digestSize);
// One-shot digest; returns the digest length, or 0 for null data, zero length,
// a null output or an id that does not compute.
uint32_t HashOnce(uint32_t hashId, const uint8_t* data, size_t length, uint8_t* digest);
