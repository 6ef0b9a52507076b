// OTP accounts of a CTAPHID key: each APDU in one wrapped vendor message.
#include "device/managers/FidoDevManager.h"
#include "runtime/KaLog.h"

CallbackPort FidoDevManager::OtpApduPort(DevRecord* h) {
    CallbackPort::Shape shape;
    // The first list command with a one-byte Lc, the next ones with three.
    shape.listFirstExtended = false;
    return CallbackPort([this, h](const std::vector<uint8_t>& apdu, SecureBytes* reply,
                                  bool secret) { return ExchangeApdu(h, apdu, reply, secret); },
                        nullptr, shape);
}

uint32_t FidoDevManager::OTPEnumAccount(DevRecord* h, OtpAccountTable* table, uint32_t* countOut) {
    KA_LOG(LOG_LEVEL_TRACE, "+++OTPReadAccount enter");
    return DevManagerCommon::OTPEnumAccount(h, table, countOut);
}
