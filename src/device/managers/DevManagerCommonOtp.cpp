// OTP accounts and the HOTP slot of every manager: the operations are the
// same, only the manager's OTP port (its own OTP file) differs.
#include "device/managers/DevManagerCommon.h"
#include "device/managers/OtpOps.h"
#include "runtime/KaLog.h"
#include "runtime/KaRandom.h"
#include "runtime/KaSafeStr.h"

uint32_t DevManagerCommon::OTPEnumAccount(DevRecord* h, OtpAccountTable* table,
                                          uint32_t* countOut) {
    if (h == nullptr || m_driver == nullptr) return DEV_ERR_BAD_PARAM;
    CallbackPort port = OtpApduPort(h);
    return OtpEnumAccounts(port, table, countOut);
}

uint32_t DevManagerCommon::OTPAddAccountBase32(DevRecord* h, const char* name, const char* issuer,
                                               const char* base32Secret, uint32_t isTotp,
                                               uint32_t algorithm, uint32_t period, uint32_t digits,
                                               uint32_t buttonRequired) {
    if (h == nullptr || m_driver == nullptr) return DEV_ERR_BAD_PARAM;
    CallbackPort port = OtpApduPort(h);
    const OtpAccountSpec spec{name, issuer, isTotp, algorithm, period, digits, buttonRequired};
    return OtpAddAccountText(port, spec, base32Secret, false);
}

uint32_t DevManagerCommon::OTPAddAccount(DevRecord* h, const char* name, const char* issuer,
                                         const char* secret, uint32_t isHex, uint32_t isTotp,
                                         uint32_t algorithm, uint32_t period, uint32_t digits,
                                         uint32_t buttonRequired) {
    if (h == nullptr || m_driver == nullptr) return DEV_ERR_BAD_PARAM;
    CallbackPort port = OtpApduPort(h);
    const OtpAccountSpec spec{name, issuer, isTotp, algorithm, period, digits, buttonRequired};
    return OtpAddAccountText(port, spec, secret, isHex != 0);
}

uint32_t DevManagerCommon::OTPDeleteAccount(DevRecord* h, const char* name, const char* issuer) {
    if (h == nullptr || m_driver == nullptr) return DEV_ERR_BAD_PARAM;
    CallbackPort port = OtpApduPort(h);
    return OtpDeleteAccount(port, name, issuer);
}

uint32_t DevManagerCommon::OTPRefreshToken(DevRecord* h, const char* name, const char* issuer,
                                           uint32_t period, char* codeOut) {
    if (h == nullptr || m_driver == nullptr) return DEV_ERR_BAD_PARAM;
    // A time-based code may sit behind the button too.
    UserWaitScope wait(*m_driver, h);
    CallbackPort port = OtpApduPort(h);
    return OtpRefreshToken(port, name, issuer, period, codeOut);
}

uint32_t DevManagerCommon::OTPRefreshTouchToken(DevRecord* h, const char* name, const char* issuer,
                                                char* codeOut) {
    if (h == nullptr || m_driver == nullptr) return DEV_ERR_BAD_PARAM;
    // The key waits for its button.
    UserWaitScope wait(*m_driver, h);
    CallbackPort port = OtpApduPort(h);
    return OtpRefreshTouchToken(port, name, issuer, codeOut);
}

uint32_t DevManagerCommon::OTPReset(DevRecord* h) {
    if (h == nullptr || m_driver == nullptr) return DEV_ERR_BAD_PARAM;
    CallbackPort port = OtpApduPort(h);
    return OtpResetAccounts(port);
}

uint32_t DevManagerCommon::OTPGetUsage(DevRecord* h, uint32_t* totalOut, uint32_t* usedOut) {
    if (h == nullptr || m_driver == nullptr) return DEV_ERR_BAD_PARAM;
    CallbackPort port = OtpApduPort(h);
    return OtpGetUsage(port, totalOut, usedOut);
}

uint32_t DevManagerCommon::SeedRandom(DevRecord*, uint8_t* out, uint32_t n) {
    KaRandomBytes(out, n);
    return 0;
}

uint32_t DevManagerCommon::OTPGenerateSeed(DevRecord* h, char* seedText, uint32_t* seedTextLen) {
    if (h == nullptr || seedText == nullptr || seedTextLen == nullptr) return DEV_ERR_BAD_PARAM;
    uint8_t random[HOTP_SEED_RANDOM_LEN];
    uint32_t r = SeedRandom(h, random, sizeof(random));
    if (r == 0) r = SeedTextFromRandom(random, seedText, seedTextLen);
    KaSecureZero(random, sizeof(random));
    if (r != 0) KA_LOG_RESULT(r);
    return r;
}

uint32_t DevManagerCommon::OTPWriteHotpSeed(DevRecord* h, const uint8_t* seed, uint32_t seedLen,
                                            uint32_t digits) {
    if (h == nullptr || m_driver == nullptr) return DEV_ERR_BAD_PARAM;
    CallbackPort port = OtpApduPort(h);
    return HotpWriteSeed(port, seed, seedLen, digits);
}
