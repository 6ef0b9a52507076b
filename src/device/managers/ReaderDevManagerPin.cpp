// Client PIN on a card in a reader: the FIDO applet selected, then every
// clientPIN request in NFCCTAP_MSG.
#include "device/managers/ReaderDevManager.h"
#include "runtime/KaLog.h"

uint32_t ReaderDevManager::FidoGetPinToken(DevRecord* h, const char* pin, uint32_t pinLen,
                                           PinToken* token) {
    Link link(*this, h);
    uint8_t status = 0;
    uint32_t r = ClientPinGetToken(link, TokenRequest::PinToken, pin, pinLen, token, &status);
    return r != 0 ? r : TokenStatusToResult(status);
}

uint32_t ReaderDevManager::FidoGetPinTokenWithPermissions(DevRecord* h, const char* pin,
                                                          uint32_t pinLen, PinToken* token) {
    Link link(*this, h);
    uint8_t status = 0;
    uint32_t r =
        ClientPinGetToken(link, TokenRequest::PinTokenCredMgmt, pin, pinLen, token, &status);
    return r != 0 ? r : TokenStatusToResult(status);
}

uint32_t ReaderDevManager::FidoSetPin(DevRecord* h, const char* pin, uint32_t pinLen) {
    if (h == nullptr || !NewPinArgumentOk(pin, pinLen)) {
        KA_LOG_PARAM_FAIL("FidoSetPin", "PIN length");
        return DEV_ERR_BAD_PARAM;
    }
    uint32_t r =
        WithFidoApplet(h, true, [&](Link& link) { return SetPinResult(link, pin, pinLen); });
    KA_LOG(LOG_LEVEL_TRACE, "FidoSetPin leave, u4Result=%08X", r);
    return r;
}

uint32_t ReaderDevManager::FidoChangePin(DevRecord* h, const char* curPin, uint32_t curLen,
                                         const char* newPin, uint32_t newLen) {
    if (h == nullptr || !PinArgumentOk(curPin, curLen) || !NewPinArgumentOk(newPin, newLen)) {
        KA_LOG_PARAM_FAIL("FidoChangePin", "PIN length");
        return DEV_ERR_BAD_PARAM;
    }
    uint32_t r = WithFidoApplet(
        h, true, [&](Link& link) { return ChangePinResult(link, curPin, curLen, newPin, newLen); });
    KA_LOG(LOG_LEVEL_TRACE, "FidoChangePin leave, u4Result=%08X", r);
    return r;
}

uint32_t ReaderDevManager::FidoVerifyPin(DevRecord* h, const char* pin, uint32_t pinLen,
                                         uint8_t* tokenOut, uint32_t* tokenLenOut) {
    if (h == nullptr || !PinArgumentOk(pin, pinLen)) return DEV_ERR_BAD_PARAM;
    uint32_t r = SelectApplet(h, 1);
    if (r != 0) return r;
    PinToken token;
    r = h->fido21 == 1 ? FidoGetPinTokenWithPermissions(h, pin, pinLen, &token)
                       : FidoGetPinToken(h, pin, pinLen, &token);
    if (r == 0) CopyTokenOut(token, tokenOut, tokenLenOut);
    return r;
}

uint32_t ReaderDevManager::FidoGetPinPermissionToken(DevRecord* h, const char* pin, uint32_t pinLen,
                                                     uint8_t* tokenOut, uint32_t* tokenLenOut) {
    if (h == nullptr || !PinArgumentOk(pin, pinLen)) return DEV_ERR_BAD_PARAM;
    return WithFidoApplet(h, false, [&](Link& link) {
        PinToken token;
        uint8_t status = 0;
        uint32_t r = ClientPinGetToken(link, TokenRequest::PinTokenConfigShortHash, pin, pinLen,
                                       &token, &status);
        if (r == 0) r = status;
        if (r == 0) CopyTokenOut(token, tokenOut, tokenLenOut);
        return r;
    });
}
