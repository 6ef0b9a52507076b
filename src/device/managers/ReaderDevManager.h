// The manager of any PC/SC reader holding a FIDO card: ISO 7816 SELECT of
// the FIDO applet, CTAP2 in NFCCTAP_MSG APDUs, and the maker's OTP applet.
//
// One source file per feature: ReaderDevManager.cpp (frame and applet
// selection), ReaderDevManagerInfo.cpp (device information); the other
// slots come in their own files beside these.
#pragma once
#include <atomic>
#include <cstdint>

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

    // SELECT of the FIDO applet (which != 0) or of the OTP applet (which 0),
    // sent once more after 50 ms when the first attempt fails.
    uint32_t SelectApplet(DevRecord* h, uint32_t which);

    // 1 while a device-information attempt runs.
    uint32_t busy() const { return m_u4Busy.load(); }

  protected:
    // The OTP port: the OTP applet selected first, short APDUs on T=0.
    CallbackPort OtpApduPort(DevRecord* h);

    std::atomic<uint32_t> m_u4Busy{0};

  private:
    uint32_t ReadDevInfoOnce(DevRecord* h, DevInfoBlock* out);
};
