// Configuration of a card in a reader: authenticatorConfig in NFCCTAP_MSG
// to the FIDO applet, and the complex-PIN item carrying the same request.
#include "device/DevConvert.h"
#include "device/ctap/AuthnrConfig.h"
#include "device/managers/ReaderDevManager.h"
#include "runtime/KaLog.h"

uint32_t ReaderDevManager::FidoSetMinPinLength(DevRecord* h, uint8_t minLen, const uint8_t* token,
                                               uint32_t tokenLen) {
    SecureBytes request;
    uint32_t r =
        h == nullptr ? DEV_ERR_BAD_PARAM : BuildSetMinPinLength(minLen, token, tokenLen, &request);
    if (r != 0) return r;
    return WithFidoApplet(h, false, [&](Link& link) {
        // Both the status word and the key's own status must say yes.
        return SendConfigRequest(link, request);
    });
}

uint32_t ReaderDevManager::FidoSetMinPinLengthComplex(DevRecord* h, uint8_t minLen,
                                                      const uint8_t* token, uint32_t tokenLen) {
    SecureBytes apdu;
    uint32_t r =
        h == nullptr ? DEV_ERR_BAD_PARAM : BuildComplexPinItem(minLen, token, tokenLen, &apdu);
    if (r != 0) return r;
    return WithFidoApplet(h, false, [&](Link& link) {
        SecureBytes reply;
        uint32_t e = link.Apdu(apdu.data(), apdu.size32(), false, &reply);
        if (e == 0) e = StatusWordToResult(reply.data(), reply.size32());
        if (e == 0 && reply.size() > 2 && reply[0] != 0) e = DEV_ERR_CONFIG_REFUSED;
        if (e != 0) KA_LOG_RESULT(e);
        return e;
    });
}
