// AES (FIPS 197) with 128-, 192- and 256-bit keys, ECB and CBC.
#pragma once
#include <cstddef>
#include <cstdint>

#include "runtime/KaResult.h"

struct AesKey {
    uint32_t rk[60];
    uint32_t rounds;
};

// keyBits 128, 192 or 256; decrypt builds the equivalent inverse schedule.
KaResult AesSetKey(AesKey* schedule, const uint8_t* key, uint32_t keyBits, bool decrypt);
void AesEncryptBlock(const AesKey* schedule, const uint8_t in[16], uint8_t out[16]);
void AesDecryptBlock(const AesKey* schedule, const uint8_t in[16], uint8_t out[16]);

// id 0x8, 0x10 or 0x20 picks the key size; length a non-zero multiple of 16.
// Sets *outLength to the input length.
KaResult AesCipher(uint32_t id, bool cbc, bool decrypt, const uint8_t* key, const uint8_t* iv,
                   const uint8_t* in, uint32_t length, uint8_t* out, uint32_t* outLength);
