// OTP accounts and the HOTP slot of a card in a reader: the OTP applet
// selected before each operation, short APDUs on T=0.
#include "device/managers/OtpOps.h"
#include "device/managers/ReaderDevManager.h"
#include "runtime/KaLog.h"
#include "runtime/KaRandom.h"
#include "runtime/KaSafeStr.h"

namespace {
constexpr uint32_t kProtocolT0 = 1;
constexpr uint32_t kOtpApplet = 0;
}  // namespace

CallbackPort ReaderDevManager::OtpApduPort(DevRecord* h) {
    const bool t1 = m_driver->GetProtocol(h) != kProtocolT0;
    CallbackPort::Shape shape{t1, t1, t1};
    return CallbackPort([this, h](const std::vector<uint8_t>& apdu, std::vector<uint8_t>* reply,
                                  bool secret) { return ExchangeApdu(h, apdu, reply, secret); },
                        [this, h] { return SelectApplet(h, kOtpApplet); }, shape);
}

uint32_t ReaderDevManager::OTPEnumAccount(DevRecord* h, OtpAccountTable* table,
                                          uint32_t* countOut) {
    if (h == nullptr || m_driver == nullptr) return DEV_ERR_BAD_PARAM;
    CallbackPort port = OtpApduPort(h);
    return OtpEnumAccounts(port, table, countOut);
}

uint32_t ReaderDevManager::OTPAddAccountBase32(DevRecord* h, const char* name, const char* issuer,
                                               const char* base32Secret, uint32_t isTotp,
                                               uint32_t algorithm, uint32_t period, uint32_t digits,
                                               uint32_t buttonRequired) {
    if (h == nullptr || m_driver == nullptr) return DEV_ERR_BAD_PARAM;
    CallbackPort port = OtpApduPort(h);
    const OtpAccountSpec spec{name, issuer, isTotp, algorithm, period, digits, buttonRequired};
    return OtpAddAccountText(port, spec, base32Secret, false);
}

uint32_t ReaderDevManager::OTPAddAccount(DevRecord* h, const char* name, const char* issuer,
                                         const char* secret, uint32_t isHex, uint32_t isTotp,
                                         uint32_t algorithm, uint32_t period, uint32_t digits,
                                         uint32_t buttonRequired) {
    if (h == nullptr || m_driver == nullptr) return DEV_ERR_BAD_PARAM;
    CallbackPort port = OtpApduPort(h);
    const OtpAccountSpec spec{name, issuer, isTotp, algorithm, period, digits, buttonRequired};
    return OtpAddAccountText(port, spec, secret, isHex != 0);
}

uint32_t ReaderDevManager::OTPDeleteAccount(DevRecord* h, const char* name, const char* issuer) {
    if (h == nullptr || m_driver == nullptr) return DEV_ERR_BAD_PARAM;
    CallbackPort port = OtpApduPort(h);
    return OtpDeleteAccount(port, name, issuer);
}

uint32_t ReaderDevManager::OTPRefreshToken(DevRecord* h, const char* name, const char* issuer,
                                           uint32_t period, char* codeOut) {
    if (h == nullptr || m_driver == nullptr) return DEV_ERR_BAD_PARAM;
    CallbackPort port = OtpApduPort(h);
    return OtpRefreshToken(port, name, issuer, period, codeOut);
}

uint32_t ReaderDevManager::OTPRefreshTouchToken(DevRecord* h, const char* name, const char* issuer,
                                                char* codeOut) {
    if (h == nullptr || m_driver == nullptr) return DEV_ERR_BAD_PARAM;
    CallbackPort port = OtpApduPort(h);
    return OtpRefreshTouchToken(port, name, issuer, codeOut);
}

uint32_t ReaderDevManager::OTPReset(DevRecord* h) {
    if (h == nullptr || m_driver == nullptr) return DEV_ERR_BAD_PARAM;
    CallbackPort port = OtpApduPort(h);
    return OtpResetAccounts(port);
}

uint32_t ReaderDevManager::OTPGetUsage(DevRecord* h, uint32_t* totalOut, uint32_t* usedOut) {
    if (h == nullptr || m_driver == nullptr) return DEV_ERR_BAD_PARAM;
    CallbackPort port = OtpApduPort(h);
    return OtpGetUsage(port, totalOut, usedOut);
}

uint32_t ReaderDevManager::OTPGenerateSeed(DevRecord* h, char* seedText, uint32_t* seedTextLen) {
    if (h == nullptr || seedText == nullptr || seedTextLen == nullptr) return DEV_ERR_BAD_PARAM;
    uint8_t random[HOTP_SEED_RANDOM_LEN];
    KaRandomBytes(random, sizeof(random));
    uint32_t r = SeedTextFromRandom(random, seedText, seedTextLen);
    KaSecureZero(random, sizeof(random));
    return r;
}

uint32_t ReaderDevManager::OTPWriteHotpSeed(DevRecord* h, const uint8_t* seed, uint32_t seedLen,
                                            uint32_t digits) {
    if (h == nullptr || m_driver == nullptr) return DEV_ERR_BAD_PARAM;
    CallbackPort port = OtpApduPort(h);
    return HotpWriteSeed(port, seed, seedLen, digits);
}
