// Client PIN on a key that takes the maker's APDUs: every clientPIN request
// in the pass-through APDU, the key agreement among them.
#include "device/managers/GmDevManager.h"
#include "runtime/KaLog.h"

// A null record or a new PIN that NewPinArgumentOk refuses is logged and returns DEV_ERR_BAD_PARAM
// before any Link is made; otherwise SetPinResult runs over a Link to this key, and its result is
// logged at trace level and returned.
uint32_t GmDevManager::FidoSetPin(DevRecord* h, const char* pin, uint32_t pinLen) {
    if (h == nullptr || !NewPinArgumentOk(pin, pinLen)) {
        KA_LOG_PARAM_FAIL("FidoSetPin", "PIN length");
        return DEV_ERR_BAD_PARAM;
    }
    Link link(*this, h);
    uint32_t r = SetPinResult(link, pin, pinLen);
    KA_LOG(LOG_LEVEL_TRACE, "FidoSetPin leave, u4Result=%08X", r);
    return r;
}

uint32_t GmDevManager::FidoChangePin(DevRecord* h, const char* curPin, uint32_t curLen,
                                     const char* newPin, uint32_t newLen) {
    // The current PIN is only checked by PinArgumentOk, while the new one must also pass
    // NewPinArgumentOk, so a current PIN that no longer meets the rules for a new one can still be
    // changed.
    if (h == nullptr || !PinArgumentOk(curPin, curLen) || !NewPinArgumentOk(newPin, newLen)) {
        KA_LOG_PARAM_FAIL("FidoChangePin", "PIN length");
        return DEV_ERR_BAD_PARAM;
    }
    Link link(*this, h);
    uint32_t r = ChangePinResult(link, curPin, curLen, newPin, newLen);
    KA_LOG(LOG_LEVEL_TRACE, "FidoChangePin leave, u4Result=%08X", r);
    return r;
}

uint32_t GmDevManager::FidoVerifyPin(DevRecord* h, const char* pin, uint32_t pinLen,
                                     uint8_t* tokenOut, uint32_t* tokenLenOut) {
    if (h == nullptr || !PinArgumentOk(pin, pinLen)) return DEV_ERR_BAD_PARAM;
    Link link(*this, h);
    PinToken token;
    uint8_t status = 0;
    uint32_t r = ClientPinGetToken(link, TokenRequest::PinToken, pin, pinLen, &token, &status);
    // A token exchange can succeed while the key refuses the PIN, so the status byte is turned
    // into a result as well, and the token reaches the caller only when both are 0.
    if (r == 0) r = TokenStatusToResult(status);
    if (r == 0) CopyTokenOut(token, tokenOut, tokenLenOut);
    return r;
}

uint32_t GmDevManager::FidoGetUvToken(DevRecord* h, PinToken* token) {
    Link link(*this, h);
    uint8_t status = 0;
    uint32_t r = ClientPinGetToken(link, TokenRequest::UvTokenCredMgmt, nullptr, 0, token, &status);
    // No PIN is sent here, and a nonzero status byte from ClientPinGetToken is returned as it
    // stands rather than through TokenStatusToResult.
    return r != 0 ? r : status;
}
