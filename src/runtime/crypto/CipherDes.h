// DES (FIPS 46-3) and triple DES (ANSI X9.52, keying options 1 and 2), ECB
// and CBC.
#pragma once
#include <cstdint>

#include "runtime/KaResult.h"

struct DesKey {
    uint64_t subkeys[16];  // 48-bit round keys
};

void DesSetKey(DesKey* schedule, const uint8_t key[8]);
// One DES block with the schedule run forwards (encrypt) or backwards.
void DesBlock(const DesKey* schedule, bool decrypt, const uint8_t in[8], uint8_t out[8]);

// id 1 (DES, 8-byte key), 2 (triple DES with K3 = K1, 16-byte key) or 4
// (triple DES, 24-byte key); length a non-zero multiple of 8. Sets
// *outLength to the input length.
KaResult DesCipher(uint32_t id, bool cbc, bool decrypt, const uint8_t* key, const uint8_t* iv,
                   const uint8_t* in, uint32_t length, uint8_t* out, uint32_t* outLength);
