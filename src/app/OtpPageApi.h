// The device calls of the HOTP, settings and TOTP pages and their dialogs, as
// one table, so that a test can watch them (count the calls after a key went
// away) around the real ones. The pages call through OtpPageApi() only.
#pragma once
#include <cstdint>
#include <functional>

#include "device/OtpAccount.h"

struct OtpPageApiTable {
    std::function<uint32_t(uint32_t h, OtpAccountTable* table, uint32_t* countOut)> OTPEnumAccount;
    std::function<uint32_t(uint32_t h, uint32_t* totalOut, uint32_t* usedOut)> OTPGetUsage;
    std::function<uint32_t(uint32_t h, const char* name, const char* issuer, const char* secret,
                           uint32_t isHex, uint32_t isTotp, uint32_t algorithm, uint32_t period,
                           uint32_t digits, uint32_t buttonRequired)>
        OTPAddAccount;
    std::function<uint32_t(uint32_t h, const char* name, const char* issuer)> OTPDeleteAccount;
    std::function<uint32_t(uint32_t h, const char* name, const char* issuer, uint32_t period,
                           char* codeOut)>
        OTPRefreshToken;
    std::function<uint32_t(uint32_t h, const char* name, const char* issuer, char* codeOut)>
        OTPRefreshTouchToken;
    std::function<uint32_t(uint32_t h, char* seedText, uint32_t* seedTextLen)> OTPGenerateSeed;
    std::function<uint32_t(uint32_t h, const char* seedText, uint32_t textLen, uint32_t isHex,
                           uint32_t digits)>
        OTPWriteHotpSeed;
    std::function<uint32_t(uint32_t h)> OTPDeleteHotpSeed;
    std::function<uint32_t(uint32_t h, uint32_t fidoOn, uint32_t otpOn, int32_t ccidOn)>
        FidoSetInterfaces;
    std::function<uint32_t(uint32_t h, uint32_t on)> FidoEnableAutoEnter;
    std::function<uint32_t(uint32_t h, uint32_t on)> FidoSetNumericKeypad;
    // Ends a running exchange that waits for the user (a touch).
    std::function<uint32_t(uint32_t h, uint32_t mode)> FidoCancel;

    // The device API itself.
    static OtpPageApiTable Real();
};

// The table the pages call; the device API unless a test put another in.
const OtpPageApiTable& OtpPageApi();
// For tests, before the pages are made: replaces the table and returns the
// previous one.
OtpPageApiTable SetOtpPageApi(OtpPageApiTable table);
