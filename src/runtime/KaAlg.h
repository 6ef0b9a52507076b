// Base32 decoding of OTP secrets and block padding.
#pragma once
#include <cstddef>
#include <cstdint>

#include "runtime/KaResult.h"

enum KaPadKind : uint32_t {
    KA_PAD_ZERO_LEFT = 0,
    KA_PAD_PKCS1_TYPE1 = 1,
    KA_PAD_PKCS1_TYPE2 = 2,
    KA_PAD_PKCS7 = 5,
    KA_PAD_TYPE9 = 9,
    KA_PAD_ISO7816 = 0x80,
};

// RFC 4648 upper-case alphabet, trailing '=' ignored. A null output asks for
// the announced size ((n + 7) / 8 * 5).
KaResult KaBase32Decode(const char* text, uint8_t* out, uint32_t* length);

// Pads n bytes of data by kind; param is the total length (kinds 0, 1, 2, 9)
// or the block size (kinds 5, 0x80). A null output stores the result length.
// outLength is in/out: its value on entry is the output's capacity.
KaResult KaPadding(const uint8_t* data, uint32_t n, uint32_t kind, uint32_t param, uint8_t* out,
                   uint32_t* outLength);
