// Passkeys on a CTAPHID key: a PIN token, then credential management in
// CTAPHID_CBOR messages, all on one caller-framed channel.
#include "device/ctap/CredMgmt.h"
#include "device/managers/FidoDevManager.h"
#include "runtime/KaLog.h"

uint32_t FidoDevManager::FidoEnumCredentials(DevRecord* h, const char* pin, uint32_t pinLen,
                                             CredentialList* out) {
    if (h == nullptr || out == nullptr || !PinArgumentOk(pin, pinLen)) return DEV_ERR_BAD_PARAM;
    out->count = 0;
    uint32_t r = WithRawLink(h, DEV_ERR_UNKNOWN_HANDLE, [&](RawLink& link) {
        PinToken token;
        uint32_t e = h->fido21 == 1 ? FidoGetPinTokenWithPermissions(link, pin, pinLen, &token)
                                    : FidoGetPinToken(link, pin, pinLen, &token);
        return e != 0 ? e : CredMgmtEnumerate(link, token, out);
    });
    KA_LOG(LOG_LEVEL_TRACE, "FidoEnumCredentials leave, u4Result=%08X", r);
    return r;
}

uint32_t FidoDevManager::FidoDeleteCredential(DevRecord* h, const char* pin, uint32_t pinLen,
                                              const uint8_t* credId, uint32_t credIdLen) {
    // An id that no record can hold is refused before anything is sent.
    if (h == nullptr || !PinArgumentOk(pin, pinLen) || !CredIdFits(credId, credIdLen))
        return DEV_ERR_BAD_PARAM;
    uint32_t r = WithRawLink(h, DEV_ERR_UNKNOWN_HANDLE, [&](RawLink& link) {
        PinToken token;
        uint32_t e = h->fido21 == 1 ? FidoGetPinTokenWithPermissions(link, pin, pinLen, &token)
                                    : FidoGetPinToken(link, pin, pinLen, &token);
        return e != 0 ? e : CredMgmtDeleteOne(link, token, credId, credIdLen);
    });
    KA_LOG(LOG_LEVEL_TRACE, "FidoDeleteCredential leave, u4Result=%08X", r);
    return r;
}
