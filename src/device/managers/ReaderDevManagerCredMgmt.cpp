// Passkeys on a card in a reader: the FIDO applet selected, a PIN token,
// then credential management in NFCCTAP_MSG. The applet is selected every
// time: an OTP operation since the connection leaves the OTP applet
// selected, which answers no CTAP command.
#include "device/ctap/CredMgmt.h"
#include "device/managers/ReaderDevManager.h"
#include "runtime/KaLog.h"

uint32_t ReaderDevManager::FidoEnumCredentials(DevRecord* h, const char* pin, uint32_t pinLen,
                                               CredentialList* out) {
    if (h == nullptr || out == nullptr || !PinArgumentOk(pin, pinLen)) return DEV_ERR_BAD_PARAM;
    out->count = 0;
    uint32_t r = WithFidoApplet(h, false, [&](Link& link) {
        PinToken token;
        uint32_t e = h->fido21 == 1 ? FidoGetPinTokenWithPermissions(h, pin, pinLen, &token)
                                    : FidoGetPinToken(h, pin, pinLen, &token);
        return e != 0 ? e : CredMgmtEnumerate(link, token, out);
    });
    KA_LOG(LOG_LEVEL_TRACE, "FidoEnumCredentials leave, u4Result=%08X", r);
    return r;
}

uint32_t ReaderDevManager::FidoDeleteCredential(DevRecord* h, const char* pin, uint32_t pinLen,
                                                const uint8_t* credId, uint32_t credIdLen) {
    // An id that no record can hold is refused before anything is sent.
    if (h == nullptr || !PinArgumentOk(pin, pinLen) || !CredIdFits(credId, credIdLen))
        return DEV_ERR_BAD_PARAM;
    uint32_t r = WithFidoApplet(h, false, [&](Link& link) {
        PinToken token;
        uint32_t e = h->fido21 == 1 ? FidoGetPinTokenWithPermissions(h, pin, pinLen, &token)
                                    : FidoGetPinToken(h, pin, pinLen, &token);
        return e != 0 ? e : CredMgmtDeleteOne(link, token, credId, credIdLen);
    });
    KA_LOG(LOG_LEVEL_TRACE, "FidoDeleteCredential leave, u4Result=%08X", r);
    return r;
}
