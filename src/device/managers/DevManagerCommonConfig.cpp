// The minimum PIN length, the same on every manager that serves it: as an
// authenticatorConfig request on the manager's link, or carried in the
// complex-PIN item, which each manager writes its own way.
#include "device/ctap/AuthnrConfig.h"
#include "device/managers/DevManagerCommon.h"

uint32_t DevManagerCommon::FidoSetMinPinLength(DevRecord* h, uint8_t minLen, const uint8_t* token,
                                               uint32_t tokenLen) {
    return SendAuthnrConfig(h, [&](SecureBytes* request) {
        return BuildSetMinPinLength(minLen, token, tokenLen, request);
    });
}

uint32_t DevManagerCommon::FidoSetMinPinLengthComplex(DevRecord* h, uint8_t minLen,
                                                      const uint8_t* token, uint32_t tokenLen) {
    SecureBytes apdu;
    uint32_t r =
        h == nullptr ? DEV_ERR_BAD_PARAM : BuildComplexPinItem(minLen, token, tokenLen, &apdu);
    return r != 0 ? r : WriteComplexPinItem(h, apdu);
}

uint32_t DevManagerCommon::SendAuthnrConfig(DevRecord* h,
                                            const std::function<uint32_t(SecureBytes*)>& build) {
    SecureBytes request;
    uint32_t r = h == nullptr ? DEV_ERR_BAD_PARAM : build(&request);
    if (r != 0) return r;
    // On a card both the status word and the key's own status must say yes.
    return WithCtapLink(h, MarksBusy::No,
                        [&](CtapLink& link) { return SendConfigRequest(link, request); });
}
