// The HOTP seed calls of the device API: the seed text is decoded here and
// the bytes go to the manager's seed slot. A seed that does not decode
// whole, decodes to nothing, or is longer than the key's slot is refused
// before anything reaches the key.
#include <cstring>
#include <vector>

#include "device/DevApi.h"
#include "device/DevConvert.h"
#include "device/DevHandleMap.h"
#include "runtime/KaSafeStr.h"

namespace {

constexpr uint32_t kSeedMax = 64;
constexpr uint32_t kDecodeCapacity = 4096;

uint32_t WriteSeed(uint32_t handle, const uint8_t* seed, uint32_t len, uint32_t digits) {
    std::shared_ptr<DevEntry> entry = DevHandleMap::Instance().Find(handle);
    if (entry == nullptr) return DEV_ERR_UNKNOWN_HANDLE;
    return entry->manager->OTPWriteHotpSeed(entry->rec, seed, len, digits);
}

}  // namespace

uint32_t OTPWriteHotpSeedBase32(uint32_t handle, const char* base32Text, uint32_t textLen,
                                uint32_t digits) {
    if (base32Text == nullptr) return DEV_ERR_BAD_PARAM;
    std::vector<uint8_t> seed(kDecodeCapacity, 0);
    uint32_t len = kDecodeCapacity;
    uint32_t r = Base32Decode(base32Text, textLen, seed.data(), &len);
    if (r == 0 && (len == 0 || len > kSeedMax)) r = DEV_ERR_BAD_PARAM;
    if (r == 0)
        r = WriteSeed(handle, seed.data(), len, digits);
    else
        r = DEV_ERR_BAD_PARAM;
    KaSecureZero(seed.data(), seed.size());
    return r;
}

uint32_t OTPWriteHotpSeed(uint32_t handle, const char* seedText, uint32_t textLen, uint32_t isHex,
                          uint32_t digits) {
    if (isHex == 0) return OTPWriteHotpSeedBase32(handle, seedText, textLen, digits);
    if (seedText == nullptr) return DEV_ERR_BAD_PARAM;
    // Two digits a byte; an odd last digit is ignored.
    const size_t n = std::strlen(seedText) / 2;
    if (n == 0 || n > kSeedMax) return DEV_ERR_BAD_PARAM;
    uint8_t seed[kSeedMax] = {};
    uint32_t r = HexToBytes(seed, static_cast<uint32_t>(n), seedText) == 0
                     ? WriteSeed(handle, seed, static_cast<uint32_t>(n), digits)
                     : DEV_ERR_BAD_PARAM;
    KaSecureZero(seed, sizeof(seed));
    return r;
}

uint32_t OTPDeleteHotpSeed(uint32_t handle) {
    const uint8_t none[kSeedMax] = {};
    return WriteSeed(handle, none, 0, 0);
}
