/*
 * Builds a process-wide table of libcrypto curve groups, one slot per supported curve id, and
 * wraps key generation and Diffie-Hellman on them in fixed-width byte formats. TinyEccInit fills
 * the table through a replaceable factory and TinyEccFinal empties it. TinyEccCreateKey hands out
 * contexts that own a secure BN_CTX but only borrow their slot's group, so contexts must be freed
 * before TinyEccFinal. Private scalars come from the process random pool and are kept in [1, order
 * - 1]. Points cross the interface as X || Y and are checked to lie on the curve when read.
 */
#include "runtime/crypto/TinyEcc.h"

#include <openssl/bn.h>
#include <openssl/crypto.h>
#include <openssl/obj_mac.h>

#include <cstring>
#include <new>
#include <vector>

#include "runtime/KaLog.h"
#include "runtime/KaSafeStr.h"
#include "runtime/crypto/CryptoError.h"
#include "runtime/crypto/RngPool.h"

namespace {
// Maps a public curve id to a libcrypto NID and to the group built for it, which stays null until
// TinyEccInit.
struct CurveSlot {
    uint32_t curveId;
    int nid;
    EC_GROUP* group;
};

// In the order the groups are built.
CurveSlot g_curves[] = {
    {KA_ECC_SM2, NID_sm2, nullptr},
    {KA_ECC_P192, NID_X9_62_prime192v1, nullptr},
    {KA_ECC_P224, NID_secp224r1, nullptr},
    {KA_ECC_P256, NID_X9_62_prime256v1, nullptr},
    {KA_ECC_P384, NID_secp384r1, nullptr},
    {KA_ECC_P521, NID_secp521r1, nullptr},
    {KA_ECC_SECP192K1, NID_secp192k1, nullptr},
    {KA_ECC_SECP224K1, NID_secp224k1, nullptr},
    {KA_ECC_SECP256K1, NID_secp256k1, nullptr},
};

EC_GROUP* DefaultFactory(int nid) {
    return EC_GROUP_new_by_curve_name(nid);
}
TinyEccGroupFactory g_factory = DefaultFactory;

// Linear search over the table; returns null for any id not listed.
CurveSlot* FindSlot(uint32_t curveId) {
    for (CurveSlot& slot : g_curves)
        if (slot.curveId == curveId) return &slot;
    return nullptr;
}

// Asks libcrypto first for the number of built-in curves, then for the list, and copies the
// comment of the matching NID. out stays empty when none matches.
void CurveComment(int nid, char (&out)[65]) {
    out[0] = '\0';
    size_t count = EC_get_builtin_curves(nullptr, 0);
    std::vector<EC_builtin_curve> curves(count);
    EC_get_builtin_curves(curves.data(), count);
    for (const EC_builtin_curve& c : curves)
        if (c.nid == nid && c.comment != nullptr) KaStrPrintf(out, sizeof(out), "%s", c.comment);
}

// Calls KaCryptoTakeError, logs the code in hex with the caller's line, and returns the code
// unchanged so callers can write return Fail(...).
KaResult Fail(KaResult code, uint32_t line) {
    KaCryptoTakeError();
    LogPrintf(LOG_LEVEL_ERROR, __FILE__, line, "u4Result = %08X", code);
    return code;
}
}  // namespace

KaResult TinyEccInit() {
    for (CurveSlot& slot : g_curves) {
        // Slots already built are kept, so a second call after success builds nothing.
        if (slot.group != nullptr) continue;
        slot.group = g_factory(slot.nid);
        if (slot.group == nullptr) {
            // Leave nothing half-built: a later start builds all nine again.
            TinyEccFinal();
            return Fail(KA_E_NO_MEMORY, __LINE__);
        }
    }
    return KA_OK;
}

void TinyEccFinal() {
    for (CurveSlot& slot : g_curves) {
        // EC_GROUP_free ignores null, so unbuilt slots are fine and a repeated call is harmless.
        EC_GROUP_free(slot.group);
        slot.group = nullptr;
    }
}

const EC_GROUP* TinyEccGetGroup(uint32_t curveId) {
    CurveSlot* slot = FindSlot(curveId);
    return slot != nullptr ? slot->group : nullptr;
}

TinyEccGroupFactory TinyEccSetGroupFactory(TinyEccGroupFactory factory) {
    TinyEccGroupFactory previous = g_factory;
    // Null restores the default. The previous factory is returned so a test can put it back.
    g_factory = factory != nullptr ? factory : DefaultFactory;
    return previous;
}

TinyEccContext* TinyEccCreateKey(uint32_t curveId) {
    CurveSlot* slot = FindSlot(curveId);
    if (slot == nullptr || slot->group == nullptr) return nullptr;
    BN_CTX* scratch = BN_CTX_secure_new();
    TinyEccContext* ctx = new (std::nothrow) TinyEccContext();
    if (scratch == nullptr || ctx == nullptr) {
        KaCryptoTakeError();
        // Either allocation may have succeeded; both BN_CTX_free and delete accept null.
        BN_CTX_free(scratch);
        delete ctx;
        return nullptr;
    }
    ctx->u4CurveId = curveId;
    ctx->u2FieldBits = uint16_t(EC_GROUP_get_degree(slot->group));
    // Bytes per coordinate round the degree up: P-521 has 521 bits, giving 66 bytes, and P-256
    // gives 32.
    ctx->u2FieldBytes = uint16_t((ctx->u2FieldBits + 7) / 8);
    ctx->pScratch = scratch;
    ctx->pGroup = slot->group;
    CurveComment(slot->nid, ctx->szCurveName);
    return ctx;
}

void TinyEccFreeKey(TinyEccContext** ctx) {
    if (ctx == nullptr || *ctx == nullptr) return;
    // Only the scratch context is freed before the wipe; the borrowed group stays in its slot.
    BN_CTX_free((*ctx)->pScratch);
    KaSecureZero(*ctx, sizeof(**ctx));
    delete *ctx;
    *ctx = nullptr;
}

EC_POINT* TinyEccPointFromBytes(TinyEccContext* ctx, const uint8_t* bytes, size_t length,
                                KaResult* result) {
    KaResult code = KA_OK;
    EC_POINT* point = nullptr;
    // The input must be exactly two full coordinates, 2n bytes, with no 0x04 prefix.
    if (ctx == nullptr || bytes == nullptr || length != 2u * ctx->u2FieldBytes) {
        code = KA_E_INVALID_PARAM;
    } else if ((point = EC_POINT_new(ctx->pGroup)) == nullptr) {
        code = Fail(KA_E_NO_MEMORY, __LINE__);
    } else {
        // Sized for the largest curve, 1 + 2 × 66 = 133 bytes. The prefix byte turns X || Y into
        // the uncompressed octet form.
        uint8_t encoded[1 + 2 * KA_ECC_MAX_FIELD_BYTES];
        encoded[0] = 0x04;
        std::memcpy(encoded + 1, bytes, length);
        // Decoding an uncompressed point also checks that it lies on the curve.
        if (EC_POINT_oct2point(ctx->pGroup, point, encoded, length + 1, ctx->pScratch) != 1 ||
            EC_POINT_is_on_curve(ctx->pGroup, point, ctx->pScratch) != 1) {
            code = Fail(KA_E_FAIL, __LINE__);
            EC_POINT_free(point);
            point = nullptr;
        }
    }
    // The reason is reported on every path, KA_OK included.
    if (result != nullptr) *result = code;
    return point;
}

KaResult TinyEccPointToBytes(TinyEccContext* ctx, const EC_POINT* point, uint8_t* out) {
    if (ctx == nullptr || point == nullptr || out == nullptr) return KA_E_INVALID_PARAM;
    const size_t n = ctx->u2FieldBytes;
    uint8_t encoded[1 + 2 * KA_ECC_MAX_FIELD_BYTES];
    size_t length = EC_POINT_point2oct(ctx->pGroup, point, POINT_CONVERSION_UNCOMPRESSED, encoded,
                                       sizeof(encoded), ctx->pScratch);
    // A valid uncompressed encoding is 0x04 plus two equal coordinates, so its length is odd and
    // at most 2n + 1. A failed encoding returns 0, which is even and therefore rejected.
    if (length % 2 == 0 || length > 2 * n + 1 || encoded[0] != 0x04) {
        KaSecureZero(encoded, sizeof(encoded));
        return Fail(KA_E_FAIL, __LINE__);
    }
    // Each coordinate is right-aligned in its n-byte field with leading zeros. With n 66 and coord
    // 65, out[0] is 0, X fills 1..65, out[66] is 0 and Y fills 67..131.
    const size_t coord = (length - 1) / 2;
    std::memset(out, 0, 2 * n);
    std::memcpy(out + (n - coord), encoded + 1, coord);
    std::memcpy(out + n + (n - coord), encoded + 1 + coord, coord);
    KaSecureZero(encoded, sizeof(encoded));
    return KA_OK;
}

KaResult TinyEccGenerateKeyPair(TinyEccContext* ctx, uint8_t* privateKey, uint8_t* publicKey) {
    if (ctx == nullptr || privateKey == nullptr || publicKey == nullptr) return KA_E_INVALID_PARAM;
    const size_t n = ctx->u2FieldBytes;
    const BIGNUM* order = EC_GROUP_get0_order(ctx->pGroup);
    // The scalar comes from the random pool: n + 8 bytes reduced into
    // [1, order - 1], so the bias is below 2^-64.
    uint8_t seed[KA_ECC_MAX_FIELD_BYTES + 8];
    // For P-256, n is 32, so 40 random bytes are drawn.
    const size_t seedLength = n + 8;
    // An unseeded pool makes the draw fail, so no key is derived from bytes the pool does not
    // report as seeded.
    if (!RngPoolGetBytes(seed, seedLength)) {
        KaSecureZero(seed, sizeof(seed));
        LogPrintf(LOG_LEVEL_ERROR, __FILE__, __LINE__, "u4Result = %08X", KA_E_RANDOM);
        return KA_E_RANDOM;
    }
    KaResult result = KA_OK;
    BIGNUM* d = BN_secure_new();
    BIGNUM* range = BN_dup(order);
    EC_POINT* pub = EC_POINT_new(ctx->pGroup);
    if (d == nullptr || range == nullptr || pub == nullptr) {
        result = Fail(KA_E_NO_MEMORY, __LINE__);
    } else {
        BN_set_flags(d, BN_FLG_CONSTTIME);
        // Computes d = seed mod (order - 1) + 1, which puts d in [1, order - 1], and then pub = d
        // × G.
        if (BN_bin2bn(seed, int(seedLength), d) == nullptr || !BN_sub_word(range, 1) ||
            !BN_nnmod(d, d, range, ctx->pScratch) || !BN_add_word(d, 1) ||
            !EC_POINT_mul(ctx->pGroup, pub, d, nullptr, nullptr, ctx->pScratch)) {
            result = Fail(KA_E_FAIL, __LINE__);
        } else if (BN_bn2binpad(d, privateKey, int(n)) != int(n)) {
            result = Fail(KA_E_FAIL, __LINE__);
        } else {
            result = TinyEccPointToBytes(ctx, pub, publicKey);
            // A private key whose public half failed is wiped, so the caller is never left with
            // one.
            if (result != KA_OK) KaSecureZero(privateKey, n);
        }
    }
    // Cleanup runs on every path, and d is cleared before it is freed.
    KaSecureZero(seed, sizeof(seed));
    BN_clear_free(d);
    BN_free(range);
    EC_POINT_free(pub);
    return result;
}

KaResult TinyEccComputeShared(TinyEccContext* ctx, const uint8_t* privateKey,
                              const uint8_t* peerPublicKey, uint8_t* sharedPoint) {
    if (ctx == nullptr || privateKey == nullptr || peerPublicKey == nullptr ||
        sharedPoint == nullptr)
        return KA_E_INVALID_PARAM;
    const size_t n = ctx->u2FieldBytes;
    KaResult result = KA_OK;
    EC_POINT* peer = TinyEccPointFromBytes(ctx, peerPublicKey, 2 * n, &result);
    // Every peer-parsing failure, whatever its reason, is reported as KA_E_FAIL.
    if (peer == nullptr) {
        LogPrintf(LOG_LEVEL_ERROR, __FILE__, __LINE__, "u4Result = %08X", KA_E_FAIL);
        return KA_E_FAIL;
    }
    EC_POINT* product = EC_POINT_new(ctx->pGroup);
    BIGNUM* d = BN_secure_new();
    if (product == nullptr || d == nullptr || BN_bin2bn(privateKey, int(n), d) == nullptr) {
        result = Fail(KA_E_NO_MEMORY, __LINE__);
    } else if (BN_is_zero(d) || BN_cmp(d, EC_GROUP_get0_order(ctx->pGroup)) >= 0) {
        result = KA_E_INVALID_PARAM;
        LogPrintf(LOG_LEVEL_ERROR, __FILE__, __LINE__, "u4Result = %08X", result);
    } else {
        BN_set_flags(d, BN_FLG_CONSTTIME);
        // With the generator term null, this computes d × peer.
        if (!EC_POINT_mul(ctx->pGroup, product, nullptr, peer, d, ctx->pScratch))
            result = Fail(KA_E_FAIL, __LINE__);
        else
            result = TinyEccPointToBytes(ctx, product, sharedPoint);
    }
    // The product is secret material, so it is cleared before it is freed.
    EC_POINT_clear_free(product);
    EC_POINT_free(peer);
    BN_clear_free(d);
    return result;
}
