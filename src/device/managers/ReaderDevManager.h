// The manager of any PC/SC reader holding a FIDO card: ISO 7816 SELECT of
// the FIDO applet, CTAP2 in NFCCTAP_MSG APDUs, and the maker's OTP applet.
//
// One source file per feature: ReaderDevManager.cpp (frame, link and applet
// selection), ReaderDevManagerInfo.cpp (device information),
// ReaderDevManagerPin.cpp (client PIN), ReaderDevManagerReset.cpp (reset),
// ReaderDevManagerCredMgmt.cpp (passkeys), ReaderDevManagerConfig.cpp
// (configuration).
#pragma once
#include <atomic>
#include <cstdint>
#include <functional>

#include "device/ctap/ApduLink.h"
#include "device/ctap/ClientPin.h"
#include "device/ctap/CtapLink.h"
#include "device/managers/ApduCtapLink.h"
#include "device/managers/DevManagerCommon.h"
#include "device/managers/OtpPort.h"

class ReaderDevManager : public DevManagerCommon {
  public:
    ReaderDevManager() = default;

    uint8_t GetDevManagerType() override { return DEV_TYPE_READER; }

    uint32_t FidoGetDevInfo(DevRecord* h, DevInfoBlock* out) override;
    uint32_t KaFidoGetComplexPinStatus(DevRecord* h, uint8_t* statusOut) override;

    uint32_t FidoSetPin(DevRecord* h, const char* pin, uint32_t pinLen) override;
    uint32_t FidoChangePin(DevRecord* h, const char* curPin, uint32_t curLen, const char* newPin,
                           uint32_t newLen) override;
    uint32_t FidoVerifyPin(DevRecord* h, const char* pin, uint32_t pinLen, uint8_t* tokenOut,
                           uint32_t* tokenLenOut) override;
    uint32_t FidoGetPinPermissionToken(DevRecord* h, const char* pin, uint32_t pinLen,
                                       uint8_t* tokenOut, uint32_t* tokenLenOut) override;

    uint32_t FidoReset(DevRecord* h) override;
    uint32_t FidoResetApplets(DevRecord* h) override;

    uint32_t FidoEnumCredentials(DevRecord* h, const char* pin, uint32_t pinLen,
                                 CredentialList* out) override;
    uint32_t FidoDeleteCredential(DevRecord* h, const char* pin, uint32_t pinLen,
                                  const uint8_t* credId, uint32_t credIdLen) override;

    uint32_t FidoSetMinPinLength(DevRecord* h, uint8_t minLen, const uint8_t* token,
                                 uint32_t tokenLen) override;
    uint32_t FidoSetMinPinLengthComplex(DevRecord* h, uint8_t minLen, const uint8_t* token,
                                        uint32_t tokenLen) override;

    // SELECT of the FIDO applet (which != 0) or of the OTP applet (which 0),
    // sent once more after 50 ms when the first attempt fails.
    uint32_t SelectApplet(DevRecord* h, uint32_t which);

    // 1 while a device-information attempt, a PIN change or a reset runs.
    uint32_t busy() const { return m_u4Busy.load(); }

  protected:
    // The OTP port: the OTP applet selected first, short APDUs on T=0.
    CallbackPort OtpApduPort(DevRecord* h) override;

    // CTAP2 in NFCCTAP_MSG (80 10 00 00 Lc + command and CBOR; an extended
    // Lc for requests over 255 bytes, which a card on T=0 cannot take), and
    // other APDUs as they are.
    struct Link : ApduCtapLink {
        Link(ReaderDevManager& manager, DevRecord* h);
    };

    // Selects the FIDO applet and runs body with a link to it; busy holds
    // the busy word at 1 meanwhile.
    uint32_t WithFidoApplet(DevRecord* h, bool busy, const std::function<uint32_t(Link&)>& body);

    // The token routines of the PIN-protected operations; they select no
    // applet. Results as the operations map them.
    uint32_t FidoGetPinToken(DevRecord* h, const char* pin, uint32_t pinLen, PinToken* token);
    uint32_t FidoGetPinTokenWithPermissions(DevRecord* h, const char* pin, uint32_t pinLen,
                                            PinToken* token);

    std::atomic<uint32_t> m_u4Busy{0};

  private:
    uint32_t ReadDevInfoOnce(DevRecord* h, DevInfoBlock* out);
    // Whether the card's protocol takes extended-length APDUs (not T=0).
    bool CarriesExtendedApdus(DevRecord* h);
};
