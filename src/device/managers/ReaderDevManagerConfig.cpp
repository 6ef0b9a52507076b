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
    if (r == 0) r = SelectApplet(h, 1);
    if (r != 0) return r;
    Link link(*this, h);
    SecureBytes reply;
    // Both the status word and the key's own status must say yes.
    r = link.Ctap(request.data(), request.size32(), false, &reply);
    if (r == 0 && reply[0] != 0) r = DEV_ERR_UNKNOWN_HANDLE;
    if (r != 0) KA_LOG_RESULT(r);
    return r;
}

uint32_t ReaderDevManager::FidoSetMinPinLengthComplex(DevRecord* h, uint8_t minLen,
                                                      const uint8_t* token, uint32_t tokenLen) {
    SecureBytes request, apdu;
    uint32_t r =
        h == nullptr ? DEV_ERR_BAD_PARAM : BuildSetMinPinLength(minLen, token, tokenLen, &request);
    if (r == 0) r = SelectApplet(h, 1);
    if (r != 0) return r;
    BuildComplexPinItem(request, &apdu);
    Link link(*this, h);
    SecureBytes reply;
    r = link.Apdu(apdu.data(), apdu.size32(), &reply);
    if (r == 0) r = StatusWordToResult(reply.data(), reply.size32());
    if (r == 0 && reply.size() > 2 && reply[0] != 0) r = DEV_ERR_CONFIG_REFUSED;
    if (r != 0) KA_LOG_RESULT(r);
    return r;
}
