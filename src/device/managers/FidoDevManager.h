// The manager of keys that speak CTAPHID over 64-byte HID reports: CTAP2
// in CBOR messages, the maker's APDUs in the vendor command 0xC1.
//
// One source file per feature: FidoDevManager.cpp (frame and links),
// FidoDevManagerInfo.cpp (device information), FidoDevManagerPin.cpp
// (the UV token), FidoDevManagerReset.cpp (reset), FidoDevManagerConfig.cpp
// (configuration). The client PIN, passkeys and the minimum PIN length are
// the common ones (DevManagerCommon.h) over this manager's CTAP link. Its OTP,
// HOTP and fingerprint features (FidoDevManagerOtp.cpp, FidoDevManagerHotp.cpp,
// FidoDevManagerFp.cpp) hand a port over the vendor frame to the protocol
// code shared by every manager, in device/otp/ and device/fingerprint/.
#pragma once
#include <cstdint>
#include <functional>

#include "device/ctap/ApduLink.h"
#include "device/ctap/ClientPin.h"
#include "device/ctap/CtapLink.h"
#include "device/fingerprint/FpOps.h"
#include "device/managers/DevManagerCommon.h"
#include "device/otp/OtpPort.h"

// A secret vendor frame shows its frame header and the APDU header, and no
// byte of the reply behind the reply's frame header.
constexpr ExchangeLog kLogSecretVendorFrame{7 + 5, 7};

class FidoDevManager : public DevManagerCommon {
  public:
    FidoDevManager() = default;

    uint8_t GetDevManagerType() override { return DEV_TYPE_FIDO; }

    uint32_t FidoGetDevInfo(DevRecord* h, DevInfoBlock* out) override;
    uint32_t FidoGetMinPinLen(DevRecord* h, uint32_t* minLenOut) override;
    uint32_t KaFidoGetComplexPinStatus(DevRecord* h, uint8_t* statusOut) override;

    // Interfaces and options (FidoDevManagerSettings.cpp).
    uint32_t FidoSetInterfaces(DevRecord* h, uint8_t disableMask) override;
    uint32_t FidoEnableAutoEnter(DevRecord* h, uint32_t on) override;
    uint32_t FidoSetNumericKeypad(DevRecord* h, uint8_t on) override;

    // OTP accounts: the common slots over wrapped vendor messages
    // (FidoDevManagerOtp.cpp); the listing logs its start.
    uint32_t OTPEnumAccount(DevRecord* h, OtpAccountTable* table, uint32_t* countOut) override;

    // HOTP slot and the key's random bytes (FidoDevManagerHotp.cpp).
    uint32_t OTPWriteHotpSeed(DevRecord* h, const uint8_t* seed, uint32_t seedLen,
                              uint32_t digits) override;
    uint32_t GetDeviceRandom(DevRecord* h, uint8_t* out, uint32_t n);

    // Fingerprints (FidoDevManagerFp.cpp).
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

    uint32_t FidoGetUvPermissionToken(DevRecord* h, uint8_t* tokenOut,
                                      uint32_t* tokenLenOut) override;

    uint32_t FidoReset(DevRecord* h) override;
    uint32_t FidoResetApplets(DevRecord* h) override;

    uint32_t FidoToggleAlwaysUv(DevRecord* h) override;
    uint32_t FidoToggleAlwaysUvAuth(DevRecord* h, const uint8_t* token, uint32_t tokenLen) override;
    uint32_t KaFidoSetComplexPinStatus(DevRecord* h, uint32_t value) override;
    uint32_t KaFidoConfig(DevRecord* h, int32_t item04, int32_t item02, int32_t item06) override;
    uint32_t FidoSetConfigItem09(DevRecord* h, uint32_t value) override;
    uint32_t FidoWriteConfigItem07(DevRecord* h, const uint8_t* data, uint32_t len,
                                   uint32_t arg) override;

    uint32_t ctap21Flag() const { return m_u4Ctap21; }

  protected:
    // CTAP2 in CTAPHID_CBOR messages and the maker's APDUs in vendor
    // messages, on a channel the operation opened in caller-framed mode.
    class RawLink : public CtapLink, public ApduLink {
      public:
        RawLink(FidoDevManager& manager, DevRecord* h, const uint8_t cid[4]);
        uint32_t Ctap(const uint8_t* request, uint32_t len, bool secret,
                      SecureBytes* reply) override;
        // Through the vendor pass-through, as the keys take it.
        uint32_t KeyAgreement(SecureBytes* reply) override;
        // The APDU reply with its status word, from a vendor message.
        uint32_t Apdu(const uint8_t* apdu, uint32_t len, bool secret, SecureBytes* reply) override;

      private:
        uint32_t Message(uint8_t command, const uint8_t* data, uint32_t len, const ExchangeLog& log,
                         SecureBytes* reply);
        FidoDevManager& m_manager;
        DevRecord* m_h;
        uint8_t m_cid[4];
        SecureBytes m_frame;  // the replies, one after the other
    };
    // The maker's APDUs in vendor messages the channel wraps itself.
    class WrappedLink : public ApduLink {
      public:
        WrappedLink(FidoDevManager& manager, DevRecord* h) : m_manager(manager), m_h(h) {}
        uint32_t Apdu(const uint8_t* apdu, uint32_t len, bool secret, SecureBytes* reply) override;

      private:
        FidoDevManager& m_manager;
        DevRecord* m_h;
    };

    // Runs body with the channel in caller-framed mode and the device lock
    // held, so that two such sequences on one key never switch the mode
    // under each other; the mode is off again on every way out.
    uint32_t InCallerFramedMode(DevRecord* h, const std::function<uint32_t()>& body);
    // Caller-framed mode, an INIT, and body with a link on the new channel.
    // An INIT reply that does not echo gives badInit.
    uint32_t WithRawLink(DevRecord* h, uint32_t badInit,
                         const std::function<uint32_t(RawLink&)>& body);
    // Caller-framed INIT on the broadcast channel; the new channel id, or
    // a failure when the reply does not begin FF FF FF FF 86 00 11.
    uint32_t OpenRawChannel(DevRecord* h, uint8_t cid[4]);
    // One caller-framed message on a channel: cid | command | length | data.
    // *replyLen carries the capacity in and the frame length out.
    uint32_t RawExchange(DevRecord* h, const uint8_t cid[4], uint8_t command, const uint8_t* data,
                         uint32_t len, uint8_t* reply, uint32_t* replyLen,
                         const ExchangeLog& log = kLogWhole);

    // A CTAP sequence on a caller-framed channel of its own; a bad INIT
    // answer gives DEV_ERR_BAD_REPLY.
    uint32_t WithCtapLink(DevRecord* h, MarksBusy busy,
                          const std::function<uint32_t(CtapLink&)>& body) override;
    // A refusal of the credential-management token other than a wrong or
    // blocked PIN is an unexpected reply.
    OtherRefusal CredMgmtTokenRefusal() const override { return OtherRefusal::KeyRefused; }
    // In a vendor message on a caller-framed channel (WriteItem).
    uint32_t WriteComplexPinItem(DevRecord* h, const SecureBytes& apdu) override;

    uint32_t m_u4Ctap21 = 0;  // the key drives fingerprints with CTAP 2.1
    FpEnrollState m_fp;       // the running fingerprint enrolment

  private:
    // The channel a fingerprint operation opens for its CBOR frames, at its
    // first frame.
    struct FpChannel {
        uint8_t cid[4] = {};
        bool open = false;
    };
    // Vendor APDUs wrapped, or as frames on framedCid when it is given;
    // CBOR frames on the operation's channel, each under the device lock.
    FpCallbackPort FingerprintPort(DevRecord* h, const uint8_t* framedCid, FpChannel* channel);
    uint32_t VendorFrame(DevRecord* h, const uint8_t cid[4], const std::vector<uint8_t>& apdu,
                         SecureBytes* reply, bool secret);
    uint32_t CborFrame(DevRecord* h, uint8_t cid[4], bool* haveCid, const SecureBytes& message,
                       uint8_t* status, SecureBytes* cbor, bool secret);
    // The maker's fingerprint list on the channel of the device-information
    // read.
    uint32_t EnumFingerprintsOn(DevRecord* h, const uint8_t cid[4], FpList* out);
    // The OTP port of wrapped vendor messages; seeds from the key.
    CallbackPort OtpApduPort(DevRecord* h) override;
    uint32_t SeedRandom(DevRecord* h, uint8_t* out, uint32_t n) override;
    // Runs body with a port of vendor frames on a channel of its own, in
    // caller-framed mode; a bad INIT answer gives DEV_ERR_BAD_REPLY.
    uint32_t OnVendorChannel(DevRecord* h, const std::function<uint32_t(OtpPort&)>& body);
    // One configuration item in a vendor frame on a fresh channel; a bad
    // INIT answer gives initMismatch.
    uint32_t WriteConfigRaw(DevRecord* h, uint8_t item, uint8_t value, uint32_t initMismatch);
    uint32_t ReadDevInfo(DevRecord* h, DevInfoBlock* out);
    uint32_t ReadMinPinLen(DevRecord* h, uint32_t* minLenOut);
    uint32_t ReadComplexPinStatus(DevRecord* h, uint8_t* statusOut);
    // One vendor configuration item on an open channel: its reply's first
    // data byte must be 0.
    uint32_t WriteItem(RawLink& link, const uint8_t* apdu, uint32_t len);
};
