// Passkeys on a card in a reader: a PIN token, then credential management
// in NFCCTAP_MSG. The FIDO applet is the one the connection selected when
// it read the device information.
#include "device/ctap/CredMgmt.h"
#include "device/managers/ReaderDevManager.h"
#include "runtime/KaLog.h"

uint32_t ReaderDevManager::FidoEnumCredentials(DevRecord* h, const char* pin, uint32_t pinLen,
                                               CredentialList* out) {
    if (h == nullptr || out == nullptr || !PinArgumentOk(pin, pinLen)) return DEV_ERR_BAD_PARAM;
    out->count = 0;
    PinToken token;
    uint32_t r = h->fido21 == 1 ? FidoGetPinTokenWithPermissions(h, pin, pinLen, &token)
                                : FidoGetPinToken(h, pin, pinLen, &token);
    if (r == 0) {
        Link link(*this, h);
        r = CredMgmtEnumerate(link, token, out);
    }
    KA_LOG(LOG_LEVEL_TRACE, "FidoEnumCredentials leave, u4Result=%08X", r);
    return r;
}

uint32_t ReaderDevManager::FidoDeleteCredential(DevRecord* h, const char* pin, uint32_t pinLen,
                                                const uint8_t* credId, uint32_t credIdLen) {
    // An id that no record can hold is refused before anything is sent.
    if (h == nullptr || !PinArgumentOk(pin, pinLen) || credId == nullptr || credIdLen == 0 ||
        credIdLen >= CRED_FIELD_CAPACITY)
        return DEV_ERR_BAD_PARAM;
    PinToken token;
    uint32_t r = h->fido21 == 1 ? FidoGetPinTokenWithPermissions(h, pin, pinLen, &token)
                                : FidoGetPinToken(h, pin, pinLen, &token);
    if (r == 0) {
        Link link(*this, h);
        uint8_t status = 0;
        r = CredMgmtDelete(link, token, credId, credIdLen, &status);
        if (r == 0 && status != 0) r = DEV_ERR_UNKNOWN_HANDLE;
    }
    KA_LOG(LOG_LEVEL_TRACE, "FidoDeleteCredential leave, u4Result=%08X", r);
    return r;
}
