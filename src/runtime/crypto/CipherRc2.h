// RC2 (RFC 2268), ECB and CBC. The effective key length is 8 bits per key
// byte (at most 1024).
#pragma once
#include <cstdint>

#include "runtime/KaResult.h"

struct Rc2Key {
    uint16_t k[64];
};

KaResult Rc2SetKey(Rc2Key* schedule, uint32_t keyLength, const uint8_t* key);
// Length a non-zero multiple of 8; a null IV is all zeros.
KaResult Rc2EcbEncrypt(const Rc2Key* schedule, const uint8_t* in, uint32_t length, uint8_t* out);
KaResult Rc2EcbDecrypt(const Rc2Key* schedule, const uint8_t* in, uint32_t length, uint8_t* out);
KaResult Rc2CbcEncrypt(const Rc2Key* schedule, const uint8_t* in, uint32_t length,
                       const uint8_t* iv, uint8_t* out);
KaResult Rc2CbcDecrypt(const Rc2Key* schedule, const uint8_t* in, uint32_t length,
                       const uint8_t* iv, uint8_t* out);
