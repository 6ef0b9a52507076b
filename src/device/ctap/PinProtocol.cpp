/*
 * Host side of PIN/UV auth protocol one, built on the runtime crypto calls. ECDH over P-256 gives
 * a point whose X coordinate, hashed, is the shared secret. That secret keys AES-256-CBC with a
 * zero IV for the PIN hash, the new PIN and the token, while HMAC-SHA-256 gives the auth bytes.
 * Each derivation creates and frees its own ECC context, and ScopedWipe clears the secret stack
 * buffers on every return.
 */
#include "device/ctap/PinProtocol.h"

#include <cstring>

#include "device/SecureBytes.h"
#include "runtime/crypto/KaCrypto.h"

namespace {

const uint8_t kZeroIv[16] = {};

// SHA-256 of the X coordinate of the ECDH product.
KaResult SecretFromShared(uint8_t shared[PIN_POINT_LEN], uint8_t secret[PIN_SECRET_LEN]) {
    // The product is X || Y, 64 bytes, so hashing the first 32 takes X alone. Any digest length
    // other than 32 counts as failure.
    uint32_t n = KaAlgHash(KA_HASH_SHA256, shared, PIN_POINT_LEN / 2, secret);
    return n == PIN_SECRET_LEN ? KA_OK : KA_E_FAIL;
}

}  // namespace

KaResult DeriveSharedSecretWith(const uint8_t privateKey[PIN_PRIVATE_LEN],
                                const uint8_t keyPoint[PIN_POINT_LEN],
                                uint8_t secret[PIN_SECRET_LEN]) {
    TinyEccContext* ctx = nullptr;
    KaResult r = KaAlgEccCreate(KA_ECC_P256, &ctx);
    if (r != KA_OK) return r;
    uint8_t shared[PIN_POINT_LEN];
    ScopedWipe wipe(shared, sizeof(shared));
    r = KaAlgEcdh(ctx, privateKey, keyPoint, shared);
    if (r == KA_OK) r = SecretFromShared(shared, secret);
    // The context is freed whether or not ECDH succeeded.
    KaAlgEccFree(&ctx);
    return r;
}

KaResult DeriveSharedSecret(const uint8_t keyPoint[PIN_POINT_LEN],
                            uint8_t platformPoint[PIN_POINT_LEN], uint8_t secret[PIN_SECRET_LEN],
                            uint8_t* sharedX) {
    TinyEccContext* ctx = nullptr;
    KaResult r = KaAlgEccCreate(KA_ECC_P256, &ctx);
    if (r != KA_OK) return r;
    uint8_t privateKey[PIN_PRIVATE_LEN];
    uint8_t shared[PIN_POINT_LEN];
    ScopedWipe wipeKey(privateKey, sizeof(privateKey));
    ScopedWipe wipeShared(shared, sizeof(shared));
    r = KaAlgEccGenKey(ctx, privateKey, platformPoint);
    if (r == KA_OK) r = KaAlgEcdh(ctx, privateKey, keyPoint, shared);
    if (r == KA_OK) r = SecretFromShared(shared, secret);
    // sharedX is written only on success and must hold 32 bytes.
    if (r == KA_OK && sharedX != nullptr) std::memcpy(sharedX, shared, PIN_POINT_LEN / 2);
    KaAlgEccFree(&ctx);
    return r;
}

KaResult PinHashEnc(const uint8_t secret[PIN_SECRET_LEN], const char* pin, uint32_t len,
                    uint8_t out[PIN_HASH_LEN]) {
    uint8_t digest[32];
    ScopedWipe wipe(digest, sizeof(digest));
    if (KaAlgHash(KA_HASH_SHA256, reinterpret_cast<const uint8_t*>(pin), len, digest) != 32)
        return KA_E_FAIL;
    uint32_t outLen = PIN_HASH_LEN;
    // Only the first 16 of the 32 digest bytes are encrypted, exactly one AES block.
    return KaAlgEncryptIv(KA_CIPHER_AES256, secret, kZeroIv, digest, PIN_HASH_LEN, out, &outLen);
}

KaResult NewPinEnc(const uint8_t secret[PIN_SECRET_LEN], const char* pin, uint32_t len,
                   uint8_t out[PIN_BLOCK_LEN]) {
    if (pin == nullptr || len == 0 || len > PIN_MAX_LEN) return KA_E_INVALID_PARAM;
    // The zeroed block keeps the bytes after the PIN zero: a 4-byte PIN gives 60 zeros, four AES
    // blocks.
    uint8_t block[PIN_BLOCK_LEN] = {};
    ScopedWipe wipe(block, sizeof(block));
    std::memcpy(block, pin, len);
    uint32_t outLen = PIN_BLOCK_LEN;
    return KaAlgEncryptIv(KA_CIPHER_AES256, secret, kZeroIv, block, PIN_BLOCK_LEN, out, &outLen);
}

KaResult PinAuth(const uint8_t* key, uint32_t keyLen, const uint8_t* data, uint32_t len,
                 uint8_t out[PIN_AUTH_LEN]) {
    uint8_t mac[32];
    ScopedWipe wipe(mac, sizeof(mac));
    uint32_t macLen = sizeof(mac);
    KaResult r = KaAlgHmac(KA_HASH_SHA256, key, keyLen, data, len, mac, &macLen);
    // Truncates the 32-byte MAC to its first 16 bytes.
    if (r == KA_OK) std::memcpy(out, mac, PIN_AUTH_LEN);
    return r;
}

KaResult DecryptToken(const uint8_t secret[PIN_SECRET_LEN], const uint8_t* enc, uint32_t len,
                      uint8_t* out) {
    // out must hold len bytes.
    uint32_t outLen = len;
    return KaAlgDecryptIv(KA_CIPHER_AES256, secret, kZeroIv, enc, len, out, &outLen);
}
