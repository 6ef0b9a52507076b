// Client PIN on a CTAPHID key: every operation opens its own caller-framed
// channel; the key agreement goes through the vendor pass-through, the
// clientPIN requests in CTAPHID_CBOR messages.
#include "device/managers/FidoDevManager.h"
#include "runtime/KaLog.h"

uint32_t FidoDevManager::FidoGetPinToken(RawLink& link, const char* pin, uint32_t pinLen,
                                         PinToken* token) {
    uint8_t status = 0;
    uint32_t r = ClientPinGetToken(link, TokenRequest::PinToken, pin, pinLen, token, &status);
    return r != 0 ? r : TokenStatusToResult(status);
}

uint32_t FidoDevManager::FidoGetPinTokenWithPermissions(RawLink& link, const char* pin,
                                                        uint32_t pinLen, PinToken* token) {
    uint8_t status = 0;
    uint32_t r =
        ClientPinGetToken(link, TokenRequest::PinTokenCredMgmt, pin, pinLen, token, &status);
    if (r != 0) return r;
    // A wrong or blocked PIN as such; any other refusal is an unexpected reply.
    r = TokenStatusToResult(status);
    return r == DEV_ERR_PIN_INVALID || r == DEV_ERR_PIN_BLOCKED || r == 0 ? r
                                                                          : DEV_ERR_UNKNOWN_HANDLE;
}

uint32_t FidoDevManager::FidoGetUvToken(RawLink& link, PinToken* token) {
    // The key's own status reaches the caller: a time-out, a finger not
    // recognised, a blocked sensor.
    uint8_t status = 0;
    uint32_t r = ClientPinGetToken(link, TokenRequest::UvTokenCredMgmt, nullptr, 0, token, &status);
    return r != 0 ? r : status;
}

uint32_t FidoDevManager::FidoSetPin(DevRecord* h, const char* pin, uint32_t pinLen) {
    if (h == nullptr || !NewPinArgumentOk(pin, pinLen)) {
        KA_LOG_PARAM_FAIL("FidoSetPin", "PIN length");
        return DEV_ERR_BAD_PARAM;
    }
    uint32_t r = WithRawLink(h, DEV_ERR_UNKNOWN_HANDLE,
                             [&](RawLink& link) { return SetPinResult(link, pin, pinLen); });
    KA_LOG(LOG_LEVEL_TRACE, "FidoSetPin leave, u4Result=%08X", r);
    return r;
}

uint32_t FidoDevManager::FidoChangePin(DevRecord* h, const char* curPin, uint32_t curLen,
                                       const char* newPin, uint32_t newLen) {
    if (h == nullptr || !PinArgumentOk(curPin, curLen) || !NewPinArgumentOk(newPin, newLen)) {
        KA_LOG_PARAM_FAIL("FidoChangePin", "PIN length");
        return DEV_ERR_BAD_PARAM;
    }
    uint32_t r = WithRawLink(h, DEV_ERR_UNKNOWN_HANDLE, [&](RawLink& link) {
        return ChangePinResult(link, curPin, curLen, newPin, newLen);
    });
    KA_LOG(LOG_LEVEL_TRACE, "FidoChangePin leave, u4Result=%08X", r);
    return r;
}

uint32_t FidoDevManager::FidoVerifyPin(DevRecord* h, const char* pin, uint32_t pinLen,
                                       uint8_t* tokenOut, uint32_t* tokenLenOut) {
    if (h == nullptr || !PinArgumentOk(pin, pinLen)) return DEV_ERR_BAD_PARAM;
    return WithRawLink(h, DEV_ERR_UNKNOWN_HANDLE, [&](RawLink& link) {
        PinToken token;
        uint32_t r = FidoGetPinToken(link, pin, pinLen, &token);
        if (r == 0) CopyTokenOut(token, tokenOut, tokenLenOut);
        return r;
    });
}

uint32_t FidoDevManager::FidoGetPinPermissionToken(DevRecord* h, const char* pin, uint32_t pinLen,
                                                   uint8_t* tokenOut, uint32_t* tokenLenOut) {
    if (h == nullptr || !PinArgumentOk(pin, pinLen)) return DEV_ERR_BAD_PARAM;
    return WithRawLink(h, DEV_ERR_UNKNOWN_HANDLE, [&](RawLink& link) {
        PinToken token;
        uint8_t status = 0;
        uint32_t r =
            ClientPinGetToken(link, TokenRequest::PinTokenConfig, pin, pinLen, &token, &status);
        if (r == 0) r = status;
        if (r == 0) CopyTokenOut(token, tokenOut, tokenLenOut);
        return r;
    });
}

uint32_t FidoDevManager::FidoGetUvPermissionToken(DevRecord* h, uint8_t* tokenOut,
                                                  uint32_t* tokenLenOut) {
    if (h == nullptr || m_driver == nullptr) return DEV_ERR_BAD_PARAM;
    // The sensor waits for a finger.
    UserWaitScope wait(*m_driver, h);
    return WithRawLink(h, DEV_ERR_UNKNOWN_HANDLE, [&](RawLink& link) {
        PinToken token;
        uint32_t r = FidoGetUvToken(link, &token);
        if (r == 0) CopyTokenOut(token, tokenOut, tokenLenOut);
        return r;
    });
}
