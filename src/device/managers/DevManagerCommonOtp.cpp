// OTP accounts and the HOTP slot of every manager: the operations are the
// same, only the manager's OTP port (its own OTP file) differs.
#include <optional>

#include "device/managers/DevManagerCommon.h"
#include "device/otp/OtpOps.h"
#include "runtime/KaLog.h"
#include "runtime/KaRandom.h"
#include "runtime/KaSafeStr.h"

// Runs each OTP and HOTP operation through one path: it checks the record and driver, holds a
// user-wait scope when the caller asks for one, takes the device lock, builds the manager's own
// OTP port and hands it to a protocol call from device/otp. Each public method only picks the wait
// mode and the protocol call. OTPGenerateSeed is the one method that never talks to the OTP file:
// it turns random bytes into seed text and wipes them. SeedRandom is overridden by FidoDevManager
// to draw the bytes from the key instead of the host.
template <typename Operation>
uint32_t DevManagerCommon::OverOtpPort(DevRecord* h, OtpWait wait, Operation operation) {
    // A null record or a missing driver fails here, before any wait scope, lock or port exists.
    if (h == nullptr || m_driver == nullptr) return DEV_ERR_BAD_PARAM;
    std::optional<UserWaitScope> userWait;
    // The scope is created before the lock and destroyed only when this function returns, so it
    // covers the whole locked exchange; with OtpWait::None the optional stays empty and nothing is
    // created.
    if (wait == OtpWait::ForUser) userWait.emplace(*m_driver, h);
    // The applet selection and the commands that follow it are one sequence:
    // no other exchange with the key (another connection selecting another
    // applet) may come between them.
    return WithDeviceLock([&] {
        // The port is built inside the lock, and OtpApduPort is overridden per manager, so each
        // manager's commands reach its own OTP file.
        CallbackPort port = OtpApduPort(h);
        return operation(port);
    });
}

uint32_t DevManagerCommon::OTPEnumAccount(DevRecord* h, OtpAccountTable* table,
                                          uint32_t* countOut) {
    // Listing accounts needs no button, so no user-wait scope is held.
    return OverOtpPort(h, OtpWait::None,
                       [&](OtpPort& port) { return OtpEnumAccounts(port, table, countOut); });
}

uint32_t DevManagerCommon::OTPAddAccountBase32(DevRecord* h, const char* name, const char* issuer,
                                               const char* base32Secret, uint32_t isTotp,
                                               uint32_t algorithm, uint32_t period, uint32_t digits,
                                               uint32_t buttonRequired) {
    // The qualified call always runs this class's OTPAddAccount, even in a derived manager, and
    // isHex 0 makes the secret be read as Base32 text.
    return DevManagerCommon::OTPAddAccount(h, name, issuer, base32Secret, 0, isTotp, algorithm,
                                           period, digits, buttonRequired);
}

uint32_t DevManagerCommon::OTPAddAccount(DevRecord* h, const char* name, const char* issuer,
                                         const char* secret, uint32_t isHex, uint32_t isTotp,
                                         uint32_t algorithm, uint32_t period, uint32_t digits,
                                         uint32_t buttonRequired) {
    // spec is built outside the lock and captured by reference; that is valid because the lambda
    // runs before OverOtpPort returns.
    const OtpAccountSpec spec{name, issuer, isTotp, algorithm, period, digits, buttonRequired};
    return OverOtpPort(h, OtpWait::None, [&](OtpPort& port) {
        // Any nonzero isHex selects hex, so 2 behaves like 1.
        return OtpAddAccountText(port, spec, secret, isHex != 0);
    });
}

uint32_t DevManagerCommon::OTPDeleteAccount(DevRecord* h, const char* name, const char* issuer) {
    return OverOtpPort(h, OtpWait::None,
                       [&](OtpPort& port) { return OtpDeleteAccount(port, name, issuer); });
}

uint32_t DevManagerCommon::OTPRefreshToken(DevRecord* h, const char* name, const char* issuer,
                                           uint32_t period, char* codeOut) {
    // A time-based code may sit behind the button too.
    return OverOtpPort(h, OtpWait::ForUser, [&](OtpPort& port) {
        return OtpRefreshToken(port, name, issuer, period, codeOut);
    });
}

uint32_t DevManagerCommon::OTPRefreshTouchToken(DevRecord* h, const char* name, const char* issuer,
                                                char* codeOut) {
    // The key waits for its button.
    return OverOtpPort(h, OtpWait::ForUser, [&](OtpPort& port) {
        return OtpRefreshTouchToken(port, name, issuer, codeOut);
    });
}

uint32_t DevManagerCommon::OTPReset(DevRecord* h) {
    // Reset needs nothing from the caller's frame, so the lambda captures nothing.
    return OverOtpPort(h, OtpWait::None, [](OtpPort& port) { return OtpResetAccounts(port); });
}

uint32_t DevManagerCommon::OTPGetUsage(DevRecord* h, uint32_t* totalOut, uint32_t* usedOut) {
    return OverOtpPort(h, OtpWait::None,
                       [&](OtpPort& port) { return OtpGetUsage(port, totalOut, usedOut); });
}

// The record is ignored here and the bytes come from the host; this always returns 0, so the
// failure branch in OTPGenerateSeed is only reachable through an override.
uint32_t DevManagerCommon::SeedRandom(DevRecord*, uint8_t* out, uint32_t n) {
    KaRandomBytes(out, n);
    return 0;
}

uint32_t DevManagerCommon::OTPGenerateSeed(DevRecord* h, char* seedText, uint32_t* seedTextLen) {
    // Checked up front because seed generation never passes through OverOtpPort and its checks.
    if (h == nullptr || seedText == nullptr || seedTextLen == nullptr) return DEV_ERR_BAD_PARAM;
    uint8_t random[HOTP_SEED_RANDOM_LEN];
    // The key's random bytes log their own failure.
    uint32_t r = SeedRandom(h, random, sizeof(random));
    // Text is produced only from a successful draw; a failed draw returns its code with seedText
    // untouched by this code.
    if (r == 0) r = SeedTextFromRandom(random, seedText, seedTextLen);
    // The raw bytes are wiped on every path, failure included, so no seed material stays on the
    // stack.
    KaSecureZero(random, sizeof(random));
    return r;
}

uint32_t DevManagerCommon::OTPWriteHotpSeed(DevRecord* h, const uint8_t* seed, uint32_t seedLen,
                                            uint32_t digits) {
    return OverOtpPort(h, OtpWait::None,
                       [&](OtpPort& port) { return HotpWriteSeed(port, seed, seedLen, digits); });
}
