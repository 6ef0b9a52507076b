/*
 * Wraps the crypto layer for the log: SHA-1 of a buffer, accepted only with a 20-byte digest, and
 * RC4 applied to a buffer in place.
 */
#include "runtime/log/KaLogCipher.h"

#include "runtime/crypto/KaCrypto.h"

bool KaLogSha1(const void* data, size_t length, uint8_t digest[20]) {
    return KaAlgHash(KA_HASH_SHA1, static_cast<const uint8_t*>(data), length, digest) == 20;
}

bool KaLogRc4(const uint8_t key[16], uint8_t* data, size_t length) {
    if (length == 0 || length > 0xFFFFFFFFu) return false;
    uint32_t outLength = static_cast<uint32_t>(length);
    return KaAlgEncrypt(KA_CIPHER_RC4, key, data, outLength, data, &outLength) == KA_OK;
}
