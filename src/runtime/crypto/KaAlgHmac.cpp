// HMAC (RFC 2104) over the hash dispatcher.
#include <cstring>

#include "runtime/KaCommon.h"
#include "runtime/KaLog.h"
#include "runtime/KaSafeStr.h"
#include "runtime/crypto/KaCrypto.h"

namespace {
// Largest block of any hash id (SHA3-224 and Keccak-224, 144 bytes), so the pads and the working
// key fit on the stack.
constexpr uint32_t kMaxBlock = 144;

// hash(pad || data) where pad is the working key XOR fill, padded with fill.
KaResult PaddedHash(uint32_t hashId, const uint8_t* workKey, uint32_t workLength, uint32_t block,
                    uint8_t fill, const uint8_t* data, size_t length, uint8_t* digest) {
    uint8_t pad[kMaxBlock];
    // Bytes past the key keep the fill value, which equals the key zero-padded to one block and
    // then XORed with fill.
    std::memset(pad, fill, block);
    for (uint32_t i = 0; i < workLength; ++i) pad[i] ^= workKey[i];
    KaResult result = KaAlgHashTwoParts(hashId, pad, block, data, length, digest);
    KaSecureZero(pad, sizeof(pad));
    return result;
}
}  // namespace

KaResult KaAlgHmac(uint32_t hashId, const uint8_t* key, uint32_t keyLength, const uint8_t* data,
                   uint32_t dataLength, uint8_t* out, uint32_t* outLength) {
    // The message must be non-empty; an empty message is rejected, not MACed.
    if (data == nullptr || dataLength == 0 || outLength == nullptr) return KA_E_INVALID_PARAM;
    // The reserved and no-hash ids have sizes but no computation.
    if (!HashComputes(hashId)) {
        KA_LOG_RESULT(KA_E_INVALID_PARAM);
        return KA_E_INVALID_PARAM;
    }
    uint32_t block = 0, digestSize = 0;
    KaResult result = HashSizesOf(hashId, &block, nullptr, &digestSize);
    if (result != KA_OK) {
        KA_LOG_RESULT(result);
        return result;
    }
    if (out == nullptr) {
        *outLength = digestSize;
        return KA_OK;
    }
    // A short buffer is KA_E_INVALID_PARAM, not KA_E_BUFFER_TOO_SMALL, and the needed size is
    // stored.
    if (*outLength < digestSize) {
        *outLength = digestSize;
        return KA_E_INVALID_PARAM;
    }
    if (key == nullptr) keyLength = 0;

    uint8_t workKey[kMaxBlock];
    uint32_t workLength = keyLength;
    // A key longer than the block is replaced by its digest: a 100-byte key for SHA-256 (block 64)
    // becomes 32 bytes.
    if (keyLength > block) {
        workLength = HashOnce(hashId, key, keyLength, workKey);
        if (workLength == 0) {
            KA_LOG_RESULT(KA_E_FAIL);
            return KA_E_FAIL;
        }
    } else if (keyLength != 0) {
        std::memcpy(workKey, key, keyLength);
    }
    uint8_t inner[KA_HASH_MAX_DIGEST];
    uint8_t mac[KA_HASH_MAX_DIGEST];
    // The inner hash covers the key XOR 0x36 pad followed by the data; the outer hash covers the
    // key XOR 0x5C pad followed by the inner digest.
    result = PaddedHash(hashId, workKey, workLength, block, 0x36, data, dataLength, inner);
    if (result == KA_OK)
        result = PaddedHash(hashId, workKey, workLength, block, 0x5C, inner, digestSize, mac);
    if (result == KA_OK) result = KaCopyOutBytes(mac, digestSize, out, outLength);
    if (result != KA_OK) KA_LOG_RESULT(result);
    // The key-derived buffers are wiped whether or not the hashing steps succeeded.
    KaSecureZero(workKey, sizeof(workKey));
    KaSecureZero(inner, sizeof(inner));
    KaSecureZero(mac, sizeof(mac));
    return result;
}
