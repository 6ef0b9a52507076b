// The manager of keys that take the maker's APDUs (CTAP2 carried in the
// pass-through APDU): over HID feature reports (type 1) or PC/SC (type 3).
//
// One source file per feature: GmDevManager.cpp (frame, link, OTP applet
// selection and the slots these keys lack), GmDevManagerInfo.cpp (device
// information), GmDevManagerReset.cpp (reset), GmDevManagerConfig.cpp
// (configuration). The client PIN is the common one (DevManagerCommon.h)
// over this manager's CTAP link; passkeys are not served. Its OTP, HOTP and
// fingerprint features (GmDevManagerOtp.cpp, GmDevManagerHotp.cpp,
// GmDevManagerFp.cpp) hand a port over this manager's APDUs to the protocol
// code shared by every manager, in device/otp/ and device/fingerprint/.
#pragma once
#include <cstdint>
#include <functional>

#include "device/ctap/ApduLink.h"
#include "device/ctap/ClientPin.h"
#include "device/ctap/CtapLink.h"
#include "device/fingerprint/FpOps.h"
#include "device/managers/ApduCtapLink.h"
#include "device/managers/DevManagerCommon.h"
#include "device/otp/OtpPort.h"

class GmDevManager : public DevManagerCommon {
  public:
    explicit GmDevManager(uint32_t type) : m_u4Type(type) {}

    uint8_t GetDevManagerType() override { return static_cast<uint8_t>(m_u4Type); }

    uint32_t FidoGetDevInfo(DevRecord* h, DevInfoBlock* out) override;
    uint32_t KaFidoGetComplexPinStatus(DevRecord* h, uint8_t* statusOut) override;

    // Interfaces and options (GmDevManagerSettings.cpp).
    uint32_t FidoSetInterfaces(DevRecord* h, uint8_t disableMask) override;
    uint32_t FidoEnableAutoEnter(DevRecord* h, uint32_t on) override;
    uint32_t FidoSetNumericKeypad(DevRecord* h, uint8_t on) override;

    // Fingerprints (GmDevManagerFp.cpp).
    uint32_t FidoFpEnroll(DevRecord* h, int8_t templateIndex, const char* name,
                          const uint8_t* token, uint32_t tokenLen) override;
    uint32_t FidoFpGetEnrollState(DevRecord* h, uint8_t* stateOut) override;
    uint32_t FidoFpVerify(DevRecord* h, uint8_t* tokenOut, uint32_t* tokenLenOut,
                          uint32_t* retriesLeftOut) override;
    uint32_t FidoFpDelete(DevRecord* h, uint8_t templateId, const uint8_t* token,
                          uint32_t tokenLen) override;
    uint32_t FidoFpRename(DevRecord* h, uint8_t templateId, const char* name, const uint8_t* token,
                          uint32_t tokenLen) override;
    uint32_t FidoFpEnum(DevRecord* h, FpList* out, const uint8_t* token,
                        uint32_t tokenLen) override;
    uint32_t FidoFpGetInfo(DevRecord* h, uint32_t* info, uint32_t* retriesLeft,
                           uint32_t* flag) override;
    uint32_t FidoCancel(DevRecord* h, uint32_t mode) override;
    uint32_t FidoFpEnrollNoAuth(DevRecord* h) override;

    // n random bytes from the key (GET CHALLENGE), on a card too.
    uint32_t GetDeviceRandom(DevRecord* h, uint8_t* out, uint32_t n);

    uint32_t FidoReset(DevRecord* h) override;
    uint32_t FidoResetApplets(DevRecord* h) override;

    uint32_t KaFidoSetComplexPinStatus(DevRecord* h, uint32_t value) override;
    uint32_t KaFidoConfig(DevRecord* h, int32_t item04, int32_t item02, int32_t item06) override;
    uint32_t FidoSetConfigItem09(DevRecord* h, uint32_t value) override;
    uint32_t FidoWriteConfigItem07(DevRecord* h, const uint8_t* data, uint32_t len,
                                   uint32_t arg) override;

    // Not served by these keys, though the common manager serves them: the
    // base's DEV_ERR_NOT_SUPPORTED.
    uint32_t FidoGetPinPermissionToken(DevRecord* h, const char* pin, uint32_t pinLen,
                                       uint8_t* tokenOut, uint32_t* tokenLenOut) override;
    uint32_t FidoSetMinPinLength(DevRecord* h, uint8_t minLen, const uint8_t* token,
                                 uint32_t tokenLen) override;
    uint32_t FidoEnumCredentials(DevRecord* h, const char* pin, uint32_t pinLen,
                                 CredentialList* out,
                                 const std::atomic<bool>* stop = nullptr) override;
    uint32_t FidoDeleteCredential(DevRecord* h, const char* pin, uint32_t pinLen,
                                  const uint8_t* credId, uint32_t credIdLen) override;

    // SELECT of the maker's OTP applet; only the transport result counts.
    uint32_t SelectOtpApplet(DevRecord* h);

    uint32_t ctap21Flag() const { return m_u4Ctap21; }

  protected:
    // CTAP2 inside the pass-through APDU: the CTAP status and the CBOR back.
    uint32_t PassThrough(DevRecord* h, const SecureBytes& message, uint8_t* status,
                         SecureBytes* cbor, bool secret);
    FpCallbackPort FingerprintPort(DevRecord* h);
    // The OTP port: APDUs through the driver, the OTP applet first on a card
    // (GmDevManagerOtp.cpp); seeds from the key over feature reports, from
    // the host on a card (GmDevManagerHotp.cpp).
    CallbackPort OtpApduPort(DevRecord* h) override;
    uint32_t SeedRandom(DevRecord* h, uint8_t* out, uint32_t n) override;
    uint32_t WriteConfig(DevRecord* h, uint8_t item, uint8_t value);

    uint32_t m_u4Type;
    uint32_t m_u4Ctap21 = 0;  // the key drives fingerprints with CTAP 2.1
    FpEnrollState m_fp;       // the running fingerprint enrolment

    // CTAP2 in the pass-through APDU (80 C5 03 00 Lc + command and CBOR),
    // and the maker's APDUs as they are.
    struct Link : ApduCtapLink {
        Link(GmDevManager& manager, DevRecord* h);
    };

    // A CTAP sequence in pass-through APDUs, under the device lock.
    uint32_t WithCtapLink(DevRecord* h, MarksBusy busy,
                          const std::function<uint32_t(CtapLink&)>& body) override;
    // Bare, after selecting the OTP applet on a card (WriteConfigItem).
    uint32_t WriteComplexPinItem(DevRecord* h, const SecureBytes& apdu) override;

  private:
    // Type 3 selects the OTP applet before its configuration writes.
    uint32_t SelectForConfig(DevRecord* h);
};
