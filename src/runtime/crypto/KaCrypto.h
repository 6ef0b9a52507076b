// The public face of the crypto library: hashes, HMAC, the symmetric cipher
// dispatcher and the elliptic-curve key functions, all answering with
// KaResult codes. Output lengths follow the size-query convention: a null
// output stores the size needed and returns 0.
#pragma once
#include <cstddef>
#include <cstdint>

#include "runtime/KaResult.h"
#include "runtime/crypto/CipherRc4.h"
#include "runtime/crypto/KaHash.h"
#include "runtime/crypto/TinyEcc.h"

enum KaCipherAlg : uint32_t {
    KA_CIPHER_DES = 0x1,
    KA_CIPHER_3DES_2KEY = 0x2,
    KA_CIPHER_3DES_3KEY = 0x4,
    KA_CIPHER_AES128 = 0x8,
    KA_CIPHER_AES192 = 0x10,
    KA_CIPHER_AES256 = 0x20,
    KA_CIPHER_SLOT1 = 0x100,  // installable cipher slot (none installed)
    KA_CIPHER_SLOT2 = 0x200,  // installable cipher slot (none installed)
    KA_CIPHER_SM4 = 0x400,
    KA_CIPHER_RC4 = 0x800,
    KA_CIPHER_SIZES_ONLY = 0x1000,
    KA_CIPHER_RC2_128 = 0x2000,
    KA_CIPHER_RC2_64 = 0x4000,
    KA_CIPHER_RC2_40 = 0x8000,
};

// Hashes (see KaHash.h for the ids and starting-state layouts).
KaResult KaAlgHashCreate(KaHashContext** out, const uint8_t* startState, uint32_t hashId);
KaResult KaAlgHashUpdate(KaHashContext* ctx, const uint8_t* data, size_t length);
KaResult KaAlgHashFinal(KaHashContext* ctx, uint8_t* digest);
KaResult KaAlgHashFree(KaHashContext* ctx);
KaResult KaAlgHashGetSizes(const KaHashContext* ctx, uint32_t* block, uint32_t* state,
                           uint32_t* digest);
// Digest length in bytes, 0 on any failure.
uint32_t KaAlgHash(uint32_t hashId, const uint8_t* data, size_t length, uint8_t* digest);
KaResult KaAlgGetHashSizes(uint32_t hashId, uint32_t* block, uint32_t* state, uint32_t* digest);
// Digest of part1 || part2.
KaResult KaAlgHashTwoParts(uint32_t hashId, const uint8_t* part1, size_t length1,
                           const uint8_t* part2, size_t length2, uint8_t* digest);

// HMAC (RFC 2104) over any hash id that computes a digest. A null key or a
// zero key length is the empty key. An out length below the digest size is
// KA_E_INVALID_PARAM with the size stored.
KaResult KaAlgHmac(uint32_t hashId, const uint8_t* key, uint32_t keyLength, const uint8_t* data,
                   uint32_t dataLength, uint8_t* out, uint32_t* outLength);

// Block and key size in bytes of a cipher id.
KaResult KaAlgGetCipherSizes(uint32_t cipherId, uint32_t* block, uint32_t* key);
// The dispatcher. The key is as long as the id says; a null IV in CBC mode
// is all zeros; the output is as long as the input. Lengths that are not a
// whole number of blocks answer KA_E_TOO_LARGE; RC4 with an IV answers
// 0xFFFFFFFF.
KaResult KaAlgCipher(uint32_t cipherId, bool cbc, bool decrypt, const uint8_t* key,
                     const uint8_t* iv, const uint8_t* in, uint32_t length, uint8_t* out,
                     uint32_t* outLength);
KaResult KaAlgEncrypt(uint32_t cipherId, const uint8_t* key, const uint8_t* in, uint32_t length,
                      uint8_t* out, uint32_t* outLength);
KaResult KaAlgEncryptIv(uint32_t cipherId, const uint8_t* key, const uint8_t* iv, const uint8_t* in,
                        uint32_t length, uint8_t* out, uint32_t* outLength);
KaResult KaAlgDecryptIv(uint32_t cipherId, const uint8_t* key, const uint8_t* iv, const uint8_t* in,
                        uint32_t length, uint8_t* out, uint32_t* outLength);

// Elliptic curves (curve ids in TinyEcc.h). The curve groups exist between
// KaCommonInit and KaCommonFinal.
KaResult KaAlgEccCreate(uint32_t curveId, TinyEccContext** out);
KaResult KaAlgEccFree(TinyEccContext** ctx);
KaResult KaAlgEccGenKey(TinyEccContext* ctx, uint8_t* privateKey, uint8_t* publicKey);
KaResult KaAlgEcdh(TinyEccContext* ctx, const uint8_t* privateKey, const uint8_t* peerPublicKey,
                   uint8_t* sharedPoint);
