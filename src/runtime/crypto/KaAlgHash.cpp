// The hash fronts of the public crypto calls.
#include "runtime/KaLog.h"
#include "runtime/KaSafeStr.h"
#include "runtime/crypto/KaCrypto.h"

KaResult KaAlgHashCreate(KaHashContext** out, const uint8_t* startState, uint32_t hashId) {
    return HashCreate(out, startState, hashId);
}

KaResult KaAlgHashUpdate(KaHashContext* ctx, const uint8_t* data, size_t length) {
    return HashUpdate(ctx, data, length);
}

KaResult KaAlgHashFinal(KaHashContext* ctx, uint8_t* digest) {
    return HashFinal(ctx, digest);
}

KaResult KaAlgHashFree(KaHashContext* ctx) {
    return HashFree(ctx);
}

KaResult KaAlgHashGetSizes(const KaHashContext* ctx, uint32_t* block, uint32_t* state,
                           uint32_t* digest) {
    return HashGetSizes(ctx, block, state, digest);
}

// Returns the digest length, or 0 on failure, not a KaResult.
uint32_t KaAlgHash(uint32_t hashId, const uint8_t* data, size_t length, uint8_t* digest) {
    return HashOnce(hashId, data, length, digest);
}

KaResult KaAlgGetHashSizes(uint32_t hashId, uint32_t* block, uint32_t* state, uint32_t* digest) {
    KaResult result = HashSizesOf(hashId, block, state, digest);
    // Only a failed lookup is logged.
    if (result != KA_OK) KA_LOG_RESULT(result);
    return result;
}

// Builds a fresh context for each call and frees it on every path once it has been created.
KaResult KaAlgHashTwoParts(uint32_t hashId, const uint8_t* part1, size_t length1,
                           const uint8_t* part2, size_t length2, uint8_t* digest) {
    KaHashContext* ctx = nullptr;
    KaResult result = HashCreate(&ctx, nullptr, hashId);
    // A part with zero length is skipped, so it may be null without tripping HashUpdate's null
    // check.
    if (result == KA_OK && length1 != 0) result = HashUpdate(ctx, part1, length1);
    if (result == KA_OK && length2 != 0) result = HashUpdate(ctx, part2, length2);
    // With the reserved or no-hash id, creation succeeds but HashFinal fails, and that error is
    // logged.
    if (result == KA_OK) result = HashFinal(ctx, digest);
    if (ctx != nullptr) HashFree(ctx);
    if (result != KA_OK) KA_LOG_RESULT(result);
    return result;
}
