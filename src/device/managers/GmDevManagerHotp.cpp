// The HOTP slot and the random bytes of a key that takes the maker's APDUs.
// A proposed seed comes from the key over feature reports and from the host
// on a card; the key's challenge (for fingerprint authorisation) always
// comes from the key.
#include "device/managers/GmDevManager.h"
#include "device/managers/OtpOps.h"
#include "runtime/KaLog.h"
#include "runtime/KaRandom.h"
#include "runtime/KaSafeStr.h"

uint32_t GmDevManager::GetDeviceRandom(DevRecord* h, uint8_t* out, uint32_t n) {
    if (h == nullptr || m_driver == nullptr) return DEV_ERR_BAD_PARAM;
    CallbackPort port = OtpApduPort(h);
    return DeviceRandom(port, out, n);
}

uint32_t GmDevManager::OTPGenerateSeed(DevRecord* h, char* seedText, uint32_t* seedTextLen) {
    if (h == nullptr || seedText == nullptr || seedTextLen == nullptr) return DEV_ERR_BAD_PARAM;
    uint8_t random[HOTP_SEED_RANDOM_LEN];
    uint32_t r = 0;
    if (m_u4Type == DEV_TYPE_GM_CCID)
        KaRandomBytes(random, sizeof(random));
    else
        r = GetDeviceRandom(h, random, sizeof(random));
    if (r == 0) r = SeedTextFromRandom(random, seedText, seedTextLen);
    KaSecureZero(random, sizeof(random));
    if (r != 0) KA_LOG_RESULT(r);
    return r;
}

uint32_t GmDevManager::OTPWriteHotpSeed(DevRecord* h, const uint8_t* seed, uint32_t seedLen,
                                        uint32_t digits) {
    if (h == nullptr || m_driver == nullptr) return DEV_ERR_BAD_PARAM;
    CallbackPort port = OtpApduPort(h);
    return HotpWriteSeed(port, seed, seedLen, digits);
}
