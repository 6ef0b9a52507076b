// The HOTP seed calls of the device API: the seed text is decoded here and
// the bytes go to the manager's seed slot. A seed that does not decode
// whole, decodes to nothing, or is longer than the key's slot is refused
// before anything reaches the key.
#include "device/DevApi.h"
#include "device/DevApiCall.h"
#include "device/SecretText.h"
#include "runtime/KaSafeStr.h"

namespace {

uint32_t WriteSeed(const char* operation, uint32_t handle, const uint8_t* seed, uint32_t len,
                   uint32_t digits) {
    return WithDevice(operation, handle, [&](IDevManager& m, DevRecord* h) {
        return m.OTPWriteHotpSeed(h, seed, len, digits);
    });
}

uint32_t WriteSeedText(const char* operation, uint32_t handle, const char* text, uint32_t textLen,
                       bool isHex, uint32_t digits) {
    uint8_t seed[OTP_SECRET_MAX] = {};
    uint32_t len = 0;
    uint32_t r = DecodeSecretText(text, textLen, isHex, seed, &len);
    if (r == 0)
        r = WriteSeed(operation, handle, seed, len, digits);
    else
        KA_LOG_OPERATION_FAILED(operation, r);
    KaSecureZero(seed, sizeof(seed));
    return r;
}

}  // namespace

uint32_t OTPWriteHotpSeedBase32(uint32_t handle, const char* base32Text, uint32_t textLen,
                                uint32_t digits) {
    return WriteSeedText(__func__, handle, base32Text, textLen, false, digits);
}

uint32_t OTPWriteHotpSeed(uint32_t handle, const char* seedText, uint32_t textLen, uint32_t isHex,
                          uint32_t digits) {
    // Hex text is read up to its NUL.
    if (isHex != 0) textLen = SecretTextLength(seedText);
    return WriteSeedText(__func__, handle, seedText, textLen, isHex != 0, digits);
}

uint32_t OTPDeleteHotpSeed(uint32_t handle) {
    const uint8_t none[OTP_SECRET_MAX] = {};
    return WriteSeed(__func__, handle, none, 0, 0);
}
