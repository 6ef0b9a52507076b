// CTAP2 carried in an APDU, as the keys that take the maker's APDUs (the
// pass-through 80 C5 03 00) and cards in a reader (NFCCTAP_MSG 80 10 00 00)
// take it, and other APDUs sent as they are. Replies keep their status
// word on the APDU side; on the CTAP side it must be 90 00 and is removed.
#pragma once
#include <cstdint>

#include "device/ctap/ApduLink.h"
#include "device/ctap/CtapLink.h"

class DevManagerCommon;
struct DevRecord;

class ApduCtapLink : public CtapLink, public ApduLink {
  public:
    // head: the APDU's class, instruction and parameters. extendedLc:
    // requests over 255 bytes go with an extended Lc (else they are refused
    // before anything is sent, with DEV_ERR_BAD_PARAM).
    ApduCtapLink(DevManagerCommon& manager, DevRecord* h, const uint8_t head[4], bool extendedLc);
    uint32_t Ctap(const uint8_t* request, uint32_t len, bool secret, SecureBytes* reply) override;
    uint32_t Apdu(const uint8_t* apdu, uint32_t len, bool secret, SecureBytes* reply) override;

  private:
    DevManagerCommon& m_manager;
    DevRecord* m_h;
    uint8_t m_head[4];
    bool m_extendedLc;
};
