// How a manager carries CTAP2 to its key: a command byte and its CBOR go
// out, the CTAP status byte and the reply's CBOR come back. The CTAPHID
// manager frames them in CTAPHID_CBOR messages, the others in APDUs; the
// protocol code above (PIN, credentials, configuration) is the same for all.
// That code never opens a link: a manager opens one for an operation
// (DevManagerBase::WithCtapLink) and the protocol layer calls back into the
// manager's link for each exchange.
#pragma once
#include <cstdint>

#include "device/SecureBytes.h"

class CtapLink {
  public:
    virtual ~CtapLink() = default;
    // 0 with *reply = the status byte and the CBOR behind it (never empty);
    // else a transport error, a status word other than 90 00 (0xE0610000 |
    // SW), or DEV_ERR_BAD_REPLY for a reply that is no CTAP reply.
    // secret: the request or its reply carries a secret, and the log shows
    // their headers and lengths only.
    virtual uint32_t Ctap(const uint8_t* request, uint32_t len, bool secret,
                          SecureBytes* reply) = 0;
    // getKeyAgreement of PIN protocol one, in the manager's own framing.
    virtual uint32_t KeyAgreement(SecureBytes* reply);
};

// One request; 0 with the reply's status byte in *status, or the link's
// error (logged).
uint32_t CtapCall(CtapLink& link, const SecureBytes& request, bool secret, SecureBytes* reply,
                  uint8_t* status);

// authenticatorClientPIN getKeyAgreement: {1: 1, 2: 2}.
extern const uint8_t CTAP_GET_KEY_AGREEMENT[6];
