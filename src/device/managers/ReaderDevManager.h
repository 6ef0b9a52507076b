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

#include "device/ctap/ApduLink.h"
#include "device/ctap/ClientPin.h"
#include "device/ctap/CtapLink.h"
#include "device/managers/DevManagerCommon.h"
#include "device/managers/OtpPort.h"

class ReaderDevManager : public DevManagerCommon {
  public:
    ReaderDevManager() = default;

    uint8_t GetDevManagerType() override { return DEV_TYPE_READER; }

    uint32_t FidoGetDevInfo(DevRecord* h, DevInfoBlock* out) override;
    uint32_t KaFidoGetComplexPinStatus(DevRecord* h, uint8_t* statusOut) override;

    // OTP accounts (ReaderDevManagerOtp.cpp).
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

    // HOTP slot (ReaderDevManagerOtp.cpp; the seed proposed comes from the host).
    uint32_t OTPGenerateSeed(DevRecord* h, char* seedText, uint32_t* seedTextLen) override;
    uint32_t OTPWriteHotpSeed(DevRecord* h, const uint8_t* seed, uint32_t seedLen,
                              uint32_t digits) override;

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
    CallbackPort OtpApduPort(DevRecord* h);

    // CTAP2 in NFCCTAP_MSG (80 10 00 00 Lc + command and CBOR; an extended
    // Lc for requests over 255 bytes), and other APDUs as they are.
    class Link : public CtapLink, public ApduLink {
      public:
        Link(ReaderDevManager& manager, DevRecord* h) : m_manager(manager), m_h(h) {}
        uint32_t Ctap(const uint8_t* request, uint32_t len, bool secret,
                      SecureBytes* reply) override;
        uint32_t Apdu(const uint8_t* apdu, uint32_t len, SecureBytes* reply) override;

      private:
        ReaderDevManager& m_manager;
        DevRecord* m_h;
    };

    // The token routines of the PIN-protected operations; they select no
    // applet. Results as the operations map them.
    uint32_t FidoGetPinToken(DevRecord* h, const char* pin, uint32_t pinLen, PinToken* token);
    uint32_t FidoGetPinTokenWithPermissions(DevRecord* h, const char* pin, uint32_t pinLen,
                                            PinToken* token);

    std::atomic<uint32_t> m_u4Busy{0};

  private:
    uint32_t ReadDevInfoOnce(DevRecord* h, DevInfoBlock* out);
};

// Holds the reader manager's busy word at 1 for a scope.
class ReaderBusy {
  public:
    explicit ReaderBusy(std::atomic<uint32_t>& word) : m_word(word) { m_word.store(1); }
    ~ReaderBusy() { m_word.store(0); }
    ReaderBusy(const ReaderBusy&) = delete;
    ReaderBusy& operator=(const ReaderBusy&) = delete;

  private:
    std::atomic<uint32_t>& m_word;
};
