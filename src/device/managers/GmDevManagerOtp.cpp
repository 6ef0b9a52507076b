// OTP accounts of a key that takes the maker's APDUs: each APDU through the
// driver, the OTP applet selected first on a card.
#include "device/managers/GmDevManager.h"
#include "device/managers/OtpOps.h"

namespace {
constexpr uint32_t kProtocolT0 = 1;
}  // namespace

CallbackPort GmDevManager::OtpApduPort(DevRecord* h) {
    CallbackPort::Shape shape;
    // A card on T=0 cannot take a three-byte Lc.
    shape.extendedLc = m_u4Type != DEV_TYPE_GM_CCID || m_driver->GetProtocol(h) != kProtocolT0;
    CallbackPort::SelectFn select;
    if (m_u4Type == DEV_TYPE_GM_CCID) select = [this, h] { return SelectOtpApplet(h); };
    return CallbackPort([this, h](const std::vector<uint8_t>& apdu, std::vector<uint8_t>* reply,
                                  bool secret) { return ExchangeApdu(h, apdu, reply, secret); },
                        select, shape);
}

uint32_t GmDevManager::OTPEnumAccount(DevRecord* h, OtpAccountTable* table, uint32_t* countOut) {
    if (h == nullptr || m_driver == nullptr) return DEV_ERR_BAD_PARAM;
    CallbackPort port = OtpApduPort(h);
    return OtpEnumAccounts(port, table, countOut);
}

uint32_t GmDevManager::OTPAddAccountBase32(DevRecord* h, const char* name, const char* issuer,
                                           const char* base32Secret, uint32_t isTotp,
                                           uint32_t algorithm, uint32_t period, uint32_t digits,
                                           uint32_t buttonRequired) {
    if (h == nullptr || m_driver == nullptr) return DEV_ERR_BAD_PARAM;
    CallbackPort port = OtpApduPort(h);
    const OtpAccountSpec spec{name, issuer, isTotp, algorithm, period, digits, buttonRequired};
    return OtpAddAccountText(port, spec, base32Secret, false);
}

uint32_t GmDevManager::OTPAddAccount(DevRecord* h, const char* name, const char* issuer,
                                     const char* secret, uint32_t isHex, uint32_t isTotp,
                                     uint32_t algorithm, uint32_t period, uint32_t digits,
                                     uint32_t buttonRequired) {
    if (h == nullptr || m_driver == nullptr) return DEV_ERR_BAD_PARAM;
    CallbackPort port = OtpApduPort(h);
    const OtpAccountSpec spec{name, issuer, isTotp, algorithm, period, digits, buttonRequired};
    return OtpAddAccountText(port, spec, secret, isHex != 0);
}

uint32_t GmDevManager::OTPDeleteAccount(DevRecord* h, const char* name, const char* issuer) {
    if (h == nullptr || m_driver == nullptr) return DEV_ERR_BAD_PARAM;
    CallbackPort port = OtpApduPort(h);
    return OtpDeleteAccount(port, name, issuer);
}

uint32_t GmDevManager::OTPRefreshToken(DevRecord* h, const char* name, const char* issuer,
                                       uint32_t period, char* codeOut) {
    if (h == nullptr || m_driver == nullptr) return DEV_ERR_BAD_PARAM;
    CallbackPort port = OtpApduPort(h);
    return OtpRefreshToken(port, name, issuer, period, codeOut);
}

uint32_t GmDevManager::OTPRefreshTouchToken(DevRecord* h, const char* name, const char* issuer,
                                            char* codeOut) {
    if (h == nullptr || m_driver == nullptr) return DEV_ERR_BAD_PARAM;
    CallbackPort port = OtpApduPort(h);
    return OtpRefreshTouchToken(port, name, issuer, codeOut);
}

uint32_t GmDevManager::OTPReset(DevRecord* h) {
    if (h == nullptr || m_driver == nullptr) return DEV_ERR_BAD_PARAM;
    CallbackPort port = OtpApduPort(h);
    return OtpResetAccounts(port);
}

uint32_t GmDevManager::OTPGetUsage(DevRecord* h, uint32_t* totalOut, uint32_t* usedOut) {
    if (h == nullptr || m_driver == nullptr) return DEV_ERR_BAD_PARAM;
    CallbackPort port = OtpApduPort(h);
    return OtpGetUsage(port, totalOut, usedOut);
}
