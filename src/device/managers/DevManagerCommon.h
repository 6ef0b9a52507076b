// The frame the three real managers share: each owns one driver, and
// opening, closing and the presence poll are the driver's own calls.
#pragma once
#include <functional>
#include <memory>
#include <vector>

#include "device/Driver.h"
#include "device/SecureBytes.h"
#include "device/ctap/ClientPin.h"
#include "device/ctap/CtapLink.h"
#include "device/fingerprint/FpOps.h"
#include "device/managers/DevManagerBase.h"
#include "device/otp/OtpPort.h"

class DevManagerCommon : public DevManagerBase {
  public:
    DevManagerCommon();

    uint32_t Connect(const char* path, DevRecord** recOut, uint32_t type) override;
    uint32_t Disconnect(DevRecord* h) override;
    uint32_t FidoHIDCheckState(DevRecord* h, uint32_t* presentOut) override;

    // OTP accounts and the HOTP slot, the same for every manager over the
    // manager's own OTP port (DevManagerCommonOtp.cpp).
    uint32_t OTPEnumAccount(DevRecord* h, OtpAccountTable* table, uint32_t* countOut) override;
    uint32_t OTPAddAccountBase32(DevRecord* h, const char* name, const char* issuer,
                                 const char* base32Secret, uint32_t isTotp, uint32_t algorithm,
                                 uint32_t period, uint32_t digits,
                                 uint32_t buttonRequired) override;
    uint32_t OTPDeleteAccount(DevRecord* h, const char* name, const char* issuer) override;
    uint32_t OTPRefreshToken(DevRecord* h, const char* name, const char* issuer, uint32_t period,
                             char* codeOut) override;
    uint32_t OTPRefreshTouchToken(DevRecord* h, const char* name, const char* issuer,
                                  char* codeOut) override;
    uint32_t OTPReset(DevRecord* h) override;
    uint32_t OTPAddAccount(DevRecord* h, const char* name, const char* issuer, const char* secret,
                           uint32_t isHex, uint32_t isTotp, uint32_t algorithm, uint32_t period,
                           uint32_t digits, uint32_t buttonRequired) override;
    uint32_t OTPGetUsage(DevRecord* h, uint32_t* totalOut, uint32_t* usedOut) override;
    // A proposed seed from the manager's source of random bytes.
    uint32_t OTPGenerateSeed(DevRecord* h, char* seedText, uint32_t* seedTextLen) override;
    uint32_t OTPWriteHotpSeed(DevRecord* h, const uint8_t* seed, uint32_t seedLen,
                              uint32_t digits) override;

    // The client PIN (DevManagerCommonPin.cpp), passkeys
    // (DevManagerCommonCredMgmt.cpp) and the minimum PIN length
    // (DevManagerCommonConfig.cpp), the same for every manager over its own
    // WithCtapLink. A manager whose keys lack one answers the base's
    // DEV_ERR_NOT_SUPPORTED.
    uint32_t FidoSetPin(DevRecord* h, const char* pin, uint32_t pinLen) override;
    uint32_t FidoChangePin(DevRecord* h, const char* curPin, uint32_t curLen, const char* newPin,
                           uint32_t newLen) override;
    uint32_t FidoVerifyPin(DevRecord* h, const char* pin, uint32_t pinLen, uint8_t* tokenOut,
                           uint32_t* tokenLenOut) override;
    uint32_t FidoGetPinPermissionToken(DevRecord* h, const char* pin, uint32_t pinLen,
                                       uint8_t* tokenOut, uint32_t* tokenLenOut) override;
    uint32_t FidoEnumCredentials(DevRecord* h, const char* pin, uint32_t pinLen,
                                 CredentialList* out,
                                 const std::atomic<bool>* stop = nullptr) override;
    uint32_t FidoDeleteCredential(DevRecord* h, const char* pin, uint32_t pinLen,
                                  const uint8_t* credId, uint32_t credIdLen) override;
    uint32_t FidoSetMinPinLength(DevRecord* h, uint8_t minLen, const uint8_t* token,
                                 uint32_t tokenLen) override;
    uint32_t FidoSetMinPinLengthComplex(DevRecord* h, uint8_t minLen, const uint8_t* token,
                                        uint32_t tokenLen) override;

    // For the transports that tests put in by hand.
    Driver* driver() { return m_driver.get(); }

    friend class ApduCtapLink;

  protected:
    // One exchange through the driver; *replyLen carries the capacity in and
    // the reply length out. An exchange that carries a secret names how
    // much of it the log may show.
    uint32_t Transmit(DevRecord* h, const uint8_t* cmd, uint32_t len, uint8_t* reply,
                      uint32_t* replyLen, const ExchangeLog& log = kLogWhole);
    // One APDU (in whatever the transport wraps it); 0 with the reply and
    // its status word (at least the status word) in *reply.
    uint32_t TransmitApdu(DevRecord* h, const uint8_t* apdu, uint32_t len, SecureBytes* reply,
                          const ExchangeLog& log = kLogWhole);
    // One APDU and its whole reply (data and status word) in *reply. secret:
    // the exchange carries a secret, so the log shows headers and lengths.
    uint32_t ExchangeApdu(DevRecord* h, const std::vector<uint8_t>& apdu, SecureBytes* reply,
                          bool secret);
    // How this manager carries the maker's OTP APDUs.
    virtual CallbackPort OtpApduPort(DevRecord* h) = 0;
    // Whether an OTP operation may wait for the key's button, and so is
    // one a cancel may reach.
    enum class OtpWait { None, ForUser };
    // One OTP operation, operation(OtpPort&), over this manager's OTP port;
    // a missing record or driver is refused before anything is sent.
    template <typename Operation>
    uint32_t OverOtpPort(DevRecord* h, OtpWait wait, Operation operation);
    // The 32 random bytes of a proposed HOTP seed: from the host unless the
    // manager takes them from its key.
    virtual uint32_t SeedRandom(DevRecord* h, uint8_t* out, uint32_t n);
    // Runs body with the device lock held, so that no other exchange with
    // the key comes between the exchanges of one operation.
    uint32_t WithDeviceLock(const std::function<uint32_t()>& body);
    // The token the passkey operations authorise themselves with: the token
    // with the credential-management permission from a key that lists
    // FIDO_2_1 (fido21 1), else a plain PIN token.
    uint32_t FidoGetCredMgmtToken(CtapLink& link, DevRecord* h, const char* pin, uint32_t pinLen,
                                  PinToken* token);
    // The UV token on a CTAP sequence of its own, handed to the caller's
    // outputs (HandOutToken); the key's status is the result.
    uint32_t HandOutUvToken(DevRecord* h, uint8_t* tokenOut, uint32_t* tokenLenOut);
    // Runs get in a CTAP sequence of its own and hands the token it got to
    // the caller's outputs (each only when it is not null).
    uint32_t HandOutToken(DevRecord* h, uint8_t* tokenOut, uint32_t* tokenLenOut,
                          const std::function<uint32_t(CtapLink&, PinToken*)>& get);
    // One authenticatorConfig request, built by build unless h is null; the
    // key's status must be 0 (else DEV_ERR_KEY_REFUSED).
    uint32_t SendAuthnrConfig(DevRecord* h, const std::function<uint32_t(SecureBytes*)>& build);

    // Where the managers' keys differ in the operations written once.
    // The token FidoVerifyPin hands out: a plain PIN token.
    virtual uint32_t VerifyPinToken(CtapLink& link, DevRecord* h, const char* pin, uint32_t pinLen,
                                    PinToken* token);
    // What refusing the credential-management token for another reason
    // than the PIN gives.
    virtual OtherRefusal CredMgmtTokenRefusal() const { return OtherRefusal::KeyStatus; }
    // The request of FidoGetPinPermissionToken.
    virtual TokenRequest ConfigTokenRequest() const { return TokenRequest::PinTokenConfig; }
    // The complex-PIN item (80 C5 02 0A ...) to the key: 0, or
    // DEV_ERR_CONFIG_REFUSED when the key refuses it, or the exchange's
    // error.
    virtual uint32_t WriteComplexPinItem(DevRecord* h, const SecureBytes& apdu) = 0;

    // Caller-framed mode of a CTAPHID channel: on for whole frames with
    // their channel id, off for messages the channel wraps itself.
    void SetCallerFramed(DevRecord* h, bool on);
    // The samples a running enrolment has taken: counted by the host for a
    // CTAP 2.1 enrolment, else the progress byte the key last reported.
    uint32_t FpEnrollProgress(DevRecord* h, const FpEnrollState& fp, bool ctap21,
                              uint8_t* stateOut);

    std::unique_ptr<Driver> m_driver;

  private:
    // Runs body with the credential-management token, in the same CTAP
    // sequence; the token's refusal ends the operation.
    uint32_t WithCredMgmtToken(DevRecord* h, const char* pin, uint32_t pinLen,
                               const std::function<uint32_t(CtapLink&, const PinToken&)>& body);
};
