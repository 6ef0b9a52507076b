// Passkeys, the same on every manager that serves them: a PIN token, then
// credential management, in one CTAP sequence. On a card the FIDO applet is
// selected every time: an OTP operation since the connection leaves the OTP
// applet selected, which answers no CTAP command.
#include "device/ctap/CredMgmt.h"
#include "device/managers/DevManagerCommon.h"
#include "runtime/KaLog.h"

uint32_t DevManagerCommon::FidoEnumCredentials(DevRecord* h, const char* pin, uint32_t pinLen,
                                               CredentialList* out, const std::atomic<bool>* stop) {
    if (h == nullptr || out == nullptr || !PinArgumentOk(pin, pinLen)) return DEV_ERR_BAD_PARAM;
    out->count = 0;
    uint32_t r = WithCredMgmtToken(h, pin, pinLen, [&](CtapLink& link, const PinToken& token) {
        return CredMgmtEnumerate(link, token, out, stop);
    });
    KA_LOG(LOG_LEVEL_TRACE, "FidoEnumCredentials leave, u4Result=%08X", r);
    return r;
}

uint32_t DevManagerCommon::FidoDeleteCredential(DevRecord* h, const char* pin, uint32_t pinLen,
                                                const uint8_t* credId, uint32_t credIdLen) {
    // An id that no record can hold is refused before anything is sent.
    if (h == nullptr || !PinArgumentOk(pin, pinLen) || !CredIdFits(credId, credIdLen))
        return DEV_ERR_BAD_PARAM;
    uint32_t r = WithCredMgmtToken(h, pin, pinLen, [&](CtapLink& link, const PinToken& token) {
        return CredMgmtDeleteOne(link, token, credId, credIdLen);
    });
    KA_LOG(LOG_LEVEL_TRACE, "FidoDeleteCredential leave, u4Result=%08X", r);
    return r;
}

uint32_t DevManagerCommon::WithCredMgmtToken(
    DevRecord* h, const char* pin, uint32_t pinLen,
    const std::function<uint32_t(CtapLink&, const PinToken&)>& body) {
    return WithCtapLink(h, MarksBusy::No, [&](CtapLink& link) {
        PinToken token;
        uint32_t r = FidoGetCredMgmtToken(link, h, pin, pinLen, &token);
        return r != 0 ? r : body(link, token);
    });
}
