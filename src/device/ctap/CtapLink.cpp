/*
 * Runs getKeyAgreement as an ordinary CTAP exchange of the fixed request, and CtapCall sends one
 * request and hands back the status byte that leads its reply.
 */
#include "device/ctap/CtapLink.h"

const uint8_t CTAP_GET_KEY_AGREEMENT[6] = {0x06, 0xA2, 0x01, 0x01, 0x02, 0x02};

uint32_t CtapLink::KeyAgreement(SecureBytes* reply) {
    return Ctap(CTAP_GET_KEY_AGREEMENT, sizeof(CTAP_GET_KEY_AGREEMENT), false, reply);
}

uint32_t CtapCall(CtapLink& link, const SecureBytes& request, bool secret, SecureBytes* reply,
                  uint8_t* status) {
    uint32_t r = link.Ctap(request.data(), request.size32(), secret, reply);
    // The link logged its own failure.
    if (r != 0) return r;
    *status = (*reply)[0];
    return 0;
}
