// The RC4 stream cipher. Encrypting and decrypting are the same operation.
#pragma once
#include <cstddef>
#include <cstdint>

#include "runtime/KaResult.h"

struct KaRc4State {
    uint16_t x;
    uint16_t y;
    uint32_t s[256];
};
static_assert(sizeof(KaRc4State) == 1028, "RC4 state size");

// Key schedule; key length 1..256.
void KaAlgRc4Init(KaRc4State* state, const uint8_t* key, uint32_t keyLength);
// XORs the next length keystream bytes over buffer.
void KaAlgRc4Crypt(KaRc4State* state, uint8_t* buffer, size_t length);
// One-shot: key length 1..256, non-zero length; output may be the input.
KaResult KaAlgRc4(const uint8_t* key, uint32_t keyLength, const uint8_t* in, uint32_t length,
                  uint8_t* out);
