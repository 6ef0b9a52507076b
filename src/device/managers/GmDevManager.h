// The manager of keys that take the maker's APDUs (CTAP2 carried in the
// pass-through APDU): over HID feature reports (type 1) or PC/SC (type 3).
//
// One source file per feature: GmDevManager.cpp (frame and OTP applet
// selection), GmDevManagerInfo.cpp (device information); the other slots
// come in their own files beside these.
#pragma once
#include <cstdint>

#include "device/managers/DevManagerCommon.h"

class GmDevManager : public DevManagerCommon {
  public:
    explicit GmDevManager(uint32_t type) : m_u4Type(type) {}

    uint8_t GetDevManagerType() override { return static_cast<uint8_t>(m_u4Type); }

    uint32_t FidoGetDevInfo(DevRecord* h, DevInfoBlock* out) override;
    uint32_t KaFidoGetComplexPinStatus(DevRecord* h, uint8_t* statusOut) override;

    // SELECT of the maker's OTP applet; only the transport result counts.
    uint32_t SelectOtpApplet(DevRecord* h);

    uint32_t ctap21Flag() const { return m_u4Ctap21; }

  protected:
    uint32_t m_u4Type;
    uint32_t m_u4Ctap21 = 0;     // the key drives fingerprints with CTAP 2.1
    uint8_t m_u1remainings = 0;  // samples left in a fingerprint enrolment
};
