// The HOTP slot and the key's random bytes over a manager's OTP port.
#include <cstring>
#include <vector>

#include "device/DevConvert.h"
#include "device/DevTypes.h"
#include "device/otp/OtpOps.h"
#include "device/otp/OtpSeal.h"
#include "runtime/KaLog.h"
#include "runtime/KaSafeStr.h"

namespace {

const uint8_t kHotpSeedHead[4] = {0x80, 0xC5, 0x00, 0x00};
constexpr uint32_t kMaxChallenge = 0xFF;

}  // namespace

uint32_t HotpCheckSeed(const uint8_t* seed, uint32_t seedLen, uint32_t digits) {
    // Digits must fit the single byte they are written into, and a null seed is allowed only when
    // its length is 0.
    if (seedLen > OTP_SECRET_MAX || (seedLen != 0 && seed == nullptr) || digits > 0xFF) {
        KA_LOG_PARAM_FAIL("OTPWriteHotpSeed", "a seed over 64 bytes");
        return DEV_ERR_BAD_PARAM;
    }
    return 0;
}

uint32_t HotpWriteSeed(OtpPort& port, const uint8_t* seed, uint32_t seedLen, uint32_t digits) {
    if (HotpCheckSeed(seed, seedLen, digits) != 0) return DEV_ERR_BAD_PARAM;
    // The plaintext is the digits byte, the seed length byte, then the seed. For example, a
    // 20-byte seed with 6 digits gives 22 bytes: 06 14 and the seed.
    uint8_t plain[2 + OTP_SECRET_MAX];
    plain[0] = static_cast<uint8_t>(digits);
    plain[1] = static_cast<uint8_t>(seedLen);
    if (seedLen != 0) std::memcpy(plain + 2, seed, seedLen);
    // This write's IV is the head of the shared X, not the accounts' IV.
    const uint32_t r = OtpSealedWrite(port, kHotpSeedHead, OtpSealIv::SharedX, plain, 2 + seedLen);
    // The copy of the seed is wiped whether the sealed write succeeded or failed.
    KaSecureZero(plain, sizeof(plain));
    return r;
}

uint32_t DeviceRandom(OtpPort& port, uint8_t* out, uint32_t n) {
    // n must be from 1 to 255 because it goes into a one-byte Le, and in a short APDU an Le of 00
    // would ask for 256 bytes.
    if (out == nullptr || n == 0 || n > kMaxChallenge) return DEV_ERR_BAD_PARAM;
    const std::vector<uint8_t> apdu = {0x00, 0x84, 0x00, 0x00, static_cast<uint8_t>(n)};
    SecureBytes reply;
    // The third argument marks the reply as secret, because these bytes can become a seed.
    uint32_t r = port.Exchange(apdu, &reply, true);
    if (r != 0) return r;  // logged below the port
    r = StatusWordToResult(reply.data(), reply.size32());
    // The reply must be exactly the n bytes plus the status word; for example, n = 32 needs 34
    // bytes, and any other length is DEV_ERR_BAD_REPLY.
    if (r == 0 && reply.size() != n + 2) r = DEV_ERR_BAD_REPLY;
    if (r != 0) {
        KA_LOG_RESULT(r);
        return r;
    }
    std::memcpy(out, reply.data(), n);
    return 0;
}

uint32_t SeedTextFromRandom(const uint8_t random[HOTP_SEED_RANDOM_LEN], char* seedText,
                            uint32_t* seedTextLen) {
    if (seedText == nullptr || seedTextLen == nullptr) return DEV_ERR_BAD_PARAM;
    Base32Encode(random, HOTP_SEED_RANDOM_LEN, seedText);
    *seedTextLen = static_cast<uint32_t>(std::strlen(seedText));
    return 0;
}
