// The manager of keys that take the maker's APDUs (CTAP2 carried in the
// pass-through APDU): over HID feature reports (type 1) or PC/SC (type 3).
//
// One source file per feature: GmDevManager.cpp (frame, link and OTP applet
// selection), GmDevManagerInfo.cpp (device information), GmDevManagerPin.cpp
// (client PIN), GmDevManagerReset.cpp (reset), GmDevManagerConfig.cpp
// (configuration). Passkeys are not served by this manager.
#pragma once
#include <cstdint>

#include "device/ctap/ApduLink.h"
#include "device/ctap/ClientPin.h"
#include "device/ctap/CtapLink.h"
#include "device/managers/ApduCtapLink.h"
#include "device/managers/DevManagerCommon.h"

class GmDevManager : public DevManagerCommon {
  public:
    explicit GmDevManager(uint32_t type) : m_u4Type(type) {}

    uint8_t GetDevManagerType() override { return static_cast<uint8_t>(m_u4Type); }

    uint32_t FidoGetDevInfo(DevRecord* h, DevInfoBlock* out) override;
    uint32_t KaFidoGetComplexPinStatus(DevRecord* h, uint8_t* statusOut) override;

    uint32_t FidoSetPin(DevRecord* h, const char* pin, uint32_t pinLen) override;
    uint32_t FidoChangePin(DevRecord* h, const char* curPin, uint32_t curLen, const char* newPin,
                           uint32_t newLen) override;
    uint32_t FidoVerifyPin(DevRecord* h, const char* pin, uint32_t pinLen, uint8_t* tokenOut,
                           uint32_t* tokenLenOut) override;

    uint32_t FidoReset(DevRecord* h) override;
    uint32_t FidoResetApplets(DevRecord* h) override;

    uint32_t FidoSetMinPinLengthComplex(DevRecord* h, uint8_t minLen, const uint8_t* token,
                                        uint32_t tokenLen) override;
    uint32_t KaFidoSetComplexPinStatus(DevRecord* h, uint32_t value) override;
    uint32_t KaFidoConfig(DevRecord* h, int32_t item04, int32_t item02, int32_t item06) override;
    uint32_t FidoSetConfigItem09(DevRecord* h, uint32_t value) override;
    uint32_t FidoWriteConfigItem07(DevRecord* h, const uint8_t* data, uint32_t len,
                                   uint32_t arg) override;

    // SELECT of the maker's OTP applet; only the transport result counts.
    uint32_t SelectOtpApplet(DevRecord* h);

    uint32_t ctap21Flag() const { return m_u4Ctap21; }

  protected:
    // CTAP2 in the pass-through APDU (80 C5 03 00 Lc + command and CBOR),
    // and the maker's APDUs as they are.
    struct Link : ApduCtapLink {
        Link(GmDevManager& manager, DevRecord* h);
    };

    // The UV token (permission credential management), the key's status as
    // the result; for the fingerprint operations.
    uint32_t FidoGetUvToken(DevRecord* h, PinToken* token);

    uint32_t m_u4Type;
    uint32_t m_u4Ctap21 = 0;     // the key drives fingerprints with CTAP 2.1
    uint8_t m_u1remainings = 0;  // samples left in a fingerprint enrolment

  private:
    // Type 3 selects the OTP applet before its configuration writes.
    uint32_t SelectForConfig(DevRecord* h);
};
