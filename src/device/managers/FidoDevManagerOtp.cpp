// OTP accounts of a CTAPHID key: each APDU in one wrapped vendor message.
#include "device/managers/FidoDevManager.h"
#include "device/managers/OtpOps.h"
#include "runtime/KaLog.h"

CallbackPort FidoDevManager::WrappedPort(DevRecord* h) {
    CallbackPort::Shape shape;
    // The first list command with a one-byte Lc, the next ones with three.
    shape.listFirstExtended = false;
    return CallbackPort([this, h](const std::vector<uint8_t>& apdu, std::vector<uint8_t>* reply,
                                  bool secret) { return ExchangeApdu(h, apdu, reply, secret); },
                        nullptr, shape);
}

uint32_t FidoDevManager::OTPEnumAccount(DevRecord* h, OtpAccountTable* table, uint32_t* countOut) {
    KA_LOG(LOG_LEVEL_TRACE, "+++OTPReadAccount enter");
    if (h == nullptr) return DEV_ERR_BAD_PARAM;
    CallbackPort port = WrappedPort(h);
    return OtpEnumAccounts(port, table, countOut);
}

uint32_t FidoDevManager::OTPAddAccountBase32(DevRecord* h, const char* name, const char* issuer,
                                             const char* base32Secret, uint32_t isTotp,
                                             uint32_t algorithm, uint32_t period, uint32_t digits,
                                             uint32_t buttonRequired) {
    if (h == nullptr) return DEV_ERR_BAD_PARAM;
    CallbackPort port = WrappedPort(h);
    const OtpAccountSpec spec{name, issuer, isTotp, algorithm, period, digits, buttonRequired};
    return OtpAddAccountText(port, spec, base32Secret, false);
}

uint32_t FidoDevManager::OTPAddAccount(DevRecord* h, const char* name, const char* issuer,
                                       const char* secret, uint32_t isHex, uint32_t isTotp,
                                       uint32_t algorithm, uint32_t period, uint32_t digits,
                                       uint32_t buttonRequired) {
    if (h == nullptr) return DEV_ERR_BAD_PARAM;
    CallbackPort port = WrappedPort(h);
    const OtpAccountSpec spec{name, issuer, isTotp, algorithm, period, digits, buttonRequired};
    return OtpAddAccountText(port, spec, secret, isHex != 0);
}

uint32_t FidoDevManager::OTPDeleteAccount(DevRecord* h, const char* name, const char* issuer) {
    if (h == nullptr) return DEV_ERR_BAD_PARAM;
    CallbackPort port = WrappedPort(h);
    return OtpDeleteAccount(port, name, issuer);
}

uint32_t FidoDevManager::OTPRefreshToken(DevRecord* h, const char* name, const char* issuer,
                                         uint32_t period, char* codeOut) {
    if (h == nullptr) return DEV_ERR_BAD_PARAM;
    CallbackPort port = WrappedPort(h);
    return OtpRefreshToken(port, name, issuer, period, codeOut);
}

uint32_t FidoDevManager::OTPRefreshTouchToken(DevRecord* h, const char* name, const char* issuer,
                                              char* codeOut) {
    if (h == nullptr) return DEV_ERR_BAD_PARAM;
    CallbackPort port = WrappedPort(h);
    return OtpRefreshTouchToken(port, name, issuer, codeOut);
}

uint32_t FidoDevManager::OTPReset(DevRecord* h) {
    if (h == nullptr) return DEV_ERR_BAD_PARAM;
    CallbackPort port = WrappedPort(h);
    return OtpResetAccounts(port);
}

uint32_t FidoDevManager::OTPGetUsage(DevRecord* h, uint32_t* totalOut, uint32_t* usedOut) {
    if (h == nullptr) return DEV_ERR_BAD_PARAM;
    CallbackPort port = WrappedPort(h);
    return OtpGetUsage(port, totalOut, usedOut);
}
