// SM4 (GB/T 32907-2016), ECB and CBC.
#pragma once
#include <cstdint>

#include "runtime/KaResult.h"

struct Sm4Key {
    uint32_t rk[32];
};

void Sm4SetKey(Sm4Key* schedule, const uint8_t key[16], bool decrypt);
void Sm4Block(const Sm4Key* schedule, const uint8_t in[16], uint8_t out[16]);

// Length a non-zero multiple of 16; sets *outLength to the input length.
KaResult Sm4Cipher(bool cbc, bool decrypt, const uint8_t* key, const uint8_t* iv, const uint8_t* in,
                   uint32_t length, uint8_t* out, uint32_t* outLength);
