// How a manager sends one of the maker's APDUs (or an ISO 7816 APDU) to its
// key: in a vendor CTAPHID message, a feature-report message or straight to
// the card. The reply keeps its status word.
#pragma once
#include <cstdint>

#include "device/SecureBytes.h"

class ApduLink {
  public:
    virtual ~ApduLink() = default;
    // 0 with *reply = data and status word (at least the status word), or a
    // transport error. secret: the command or its reply carries a secret (a
    // challenge and the answer that proves one), and the log shows the
    // APDU's header and the lengths only.
    virtual uint32_t Apdu(const uint8_t* apdu, uint32_t len, bool secret, SecureBytes* reply) = 0;
};

// The status word of a reply from an ApduLink (0 when there is none).
uint16_t ReplyStatusWord(const SecureBytes& reply);
