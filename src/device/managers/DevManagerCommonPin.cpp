// Client PIN, the same on every manager: each operation is one CTAP
// sequence on the manager's link, with a key agreement of its own.
#include "device/managers/DevManagerCommon.h"
#include "runtime/KaLog.h"

uint32_t DevManagerCommon::FidoSetPin(DevRecord* h, const char* pin, uint32_t pinLen) {
    // The new PIN must pass NewPinArgumentOk; the log names only the failed check, never the PIN.
    if (h == nullptr || !NewPinArgumentOk(pin, pinLen)) {
        KA_LOG_PARAM_FAIL("FidoSetPin", "PIN length");
        return DEV_ERR_BAD_PARAM;
    }
    // Setting and changing the PIN pass MarksBusy::Yes, whereas the token reads through
    // HandOutToken pass MarksBusy::No.
    uint32_t r = WithCtapLink(h, MarksBusy::Yes,
                              [&](CtapLink& link) { return SetPinResult(link, pin, pinLen); });
    KA_LOG(LOG_LEVEL_TRACE, "FidoSetPin leave, u4Result=%08X", r);
    return r;
}

uint32_t DevManagerCommon::FidoChangePin(DevRecord* h, const char* curPin, uint32_t curLen,
                                         const char* newPin, uint32_t newLen) {
    // The current PIN only needs PinArgumentOk, while the replacement must also meet
    // NewPinArgumentOk.
    if (h == nullptr || !PinArgumentOk(curPin, curLen) || !NewPinArgumentOk(newPin, newLen)) {
        KA_LOG_PARAM_FAIL("FidoChangePin", "PIN length");
        return DEV_ERR_BAD_PARAM;
    }
    uint32_t r = WithCtapLink(h, MarksBusy::Yes, [&](CtapLink& link) {
        return ChangePinResult(link, curPin, curLen, newPin, newLen);
    });
    KA_LOG(LOG_LEVEL_TRACE, "FidoChangePin leave, u4Result=%08X", r);
    return r;
}

uint32_t DevManagerCommon::FidoVerifyPin(DevRecord* h, const char* pin, uint32_t pinLen,
                                         uint8_t* tokenOut, uint32_t* tokenLenOut) {
    if (h == nullptr || !PinArgumentOk(pin, pinLen)) return DEV_ERR_BAD_PARAM;
    // The record is passed on to VerifyPinToken, which does not use it in this class.
    return HandOutToken(h, tokenOut, tokenLenOut, [&](CtapLink& link, PinToken* token) {
        return VerifyPinToken(link, h, pin, pinLen, token);
    });
}

uint32_t DevManagerCommon::FidoGetPinPermissionToken(DevRecord* h, const char* pin, uint32_t pinLen,
                                                     uint8_t* tokenOut, uint32_t* tokenLenOut) {
    if (h == nullptr || !PinArgumentOk(pin, pinLen)) return DEV_ERR_BAD_PARAM;
    return HandOutToken(h, tokenOut, tokenLenOut, [&](CtapLink& link, PinToken* token) {
        // Any refusal, a wrong PIN among them, is the key's status.
        uint8_t status = 0;
        // The request from ConfigTokenRequest asks for a token with permissions, and status
        // receives the key's CTAP status byte.
        uint32_t r = ClientPinGetToken(link, ConfigTokenRequest(), pin, pinLen, token, &status);
        // A transport failure r takes precedence; otherwise the key's status is the result, so 0
        // means the key issued the token.
        return r != 0 ? r : status;
    });
}

uint32_t DevManagerCommon::HandOutToken(DevRecord* h, uint8_t* tokenOut, uint32_t* tokenLenOut,
                                        const std::function<uint32_t(CtapLink&, PinToken*)>& get) {
    return WithCtapLink(h, MarksBusy::No, [&](CtapLink& link) {
        PinToken token;
        // The token is local to one link session, and tokenOut is written only when get returns 0.
        uint32_t r = get(link, &token);
        if (r == 0) CopyTokenOut(token, tokenOut, tokenLenOut);
        return r;
    });
}

uint32_t DevManagerCommon::VerifyPinToken(CtapLink& link, DevRecord*, const char* pin,
                                          uint32_t pinLen, PinToken* token) {
    return FidoGetPinToken(link, pin, pinLen, token);
}

uint32_t DevManagerCommon::FidoGetCredMgmtToken(CtapLink& link, DevRecord* h, const char* pin,
                                                uint32_t pinLen, PinToken* token) {
    // Only a record with fido21 exactly 1 uses the permissions request, whose unexpected refusals
    // map through CredMgmtTokenRefusal (KeyRefused on a CTAPHID key); any other value falls back
    // to the plain PIN token.
    if (h->fido21 != 1) return FidoGetPinToken(link, pin, pinLen, token);
    return FidoGetPinTokenWithPermissions(link, pin, pinLen, token, CredMgmtTokenRefusal());
}

uint32_t DevManagerCommon::HandOutUvToken(DevRecord* h, uint8_t* tokenOut, uint32_t* tokenLenOut) {
    // The UV token takes no PIN, yet it goes through the same session and copy-out path as the PIN
    // tokens.
    return HandOutToken(h, tokenOut, tokenLenOut, [](CtapLink& link, PinToken* token) {
        return FidoGetUvToken(link, token);
    });
}
