// The manager of any PC/SC reader holding a FIDO card: ISO 7816 SELECT of
// the FIDO applet, CTAP2 in NFCCTAP_MSG APDUs, and the maker's OTP applet.
//
// One source file per feature: ReaderDevManager.cpp (frame, link and applet
// selection), ReaderDevManagerInfo.cpp (device information),
// ReaderDevManagerPin.cpp (the card's PIN tokens), ReaderDevManagerReset.cpp
// (reset), ReaderDevManagerConfig.cpp (the complex-PIN item). The client
// PIN, passkeys and the minimum PIN length are the common ones
// (DevManagerCommon.h) over this manager's CTAP link. Its OTP feature
// (ReaderDevManagerOtp.cpp) hands a port over the OTP applet to the protocol
// code in device/otp/.
#pragma once
#include <atomic>
#include <cstdint>
#include <functional>

#include "device/ctap/ApduLink.h"
#include "device/ctap/ClientPin.h"
#include "device/ctap/CtapLink.h"
#include "device/managers/ApduCtapLink.h"
#include "device/managers/DevManagerCommon.h"
#include "device/otp/OtpPort.h"

class ReaderDevManager : public DevManagerCommon {
  public:
    ReaderDevManager() = default;

    uint8_t GetDevManagerType() override { return DEV_TYPE_READER; }

    uint32_t FidoGetDevInfo(DevRecord* h, DevInfoBlock* out) override;
    uint32_t KaFidoGetComplexPinStatus(DevRecord* h, uint8_t* statusOut) override;

    uint32_t FidoReset(DevRecord* h) override;
    uint32_t FidoResetApplets(DevRecord* h) override;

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

    // Under the device lock, selects the FIDO applet and runs body with a
    // link to it; busy holds the busy word at 1 meanwhile.
    uint32_t WithFidoApplet(DevRecord* h, MarksBusy busy,
                            const std::function<uint32_t(Link&)>& body);
    // A CTAP sequence is one on the FIDO applet.
    uint32_t WithCtapLink(DevRecord* h, MarksBusy busy,
                          const std::function<uint32_t(CtapLink&)>& body) override;
    // A CTAP 2.1 card hands out the credential-management token, as the
    // passkey operations ask for it.
    uint32_t VerifyPinToken(CtapLink& link, DevRecord* h, const char* pin, uint32_t pinLen,
                            PinToken* token) override;
    // The configuration token's pinHashEnc under the short head 50.
    TokenRequest ConfigTokenRequest() const override {
        return TokenRequest::PinTokenConfigShortHash;
    }
    // To the FIDO applet; the status word, then the item's status byte.
    uint32_t WriteComplexPinItem(DevRecord* h, const SecureBytes& apdu) override;

    std::atomic<uint32_t> m_u4Busy{0};

  private:
    uint32_t ReadDevInfoOnce(DevRecord* h, DevInfoBlock* out);
    // Whether the card's protocol takes extended-length APDUs (not T=0).
    bool CarriesExtendedApdus(DevRecord* h);
};
