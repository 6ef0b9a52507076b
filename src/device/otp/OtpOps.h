// The OTP account operations, the HOTP slot and the key's random bytes,
// over whatever carries a manager's APDUs (OtpPort). Arguments are checked
// by the callers in the managers, before anything is sent.
#pragma once
#include <cstdint>

#include "device/OtpAccount.h"
#include "device/otp/OtpPort.h"
#include "device/otp/OtpWire.h"

// Accounts.
uint32_t OtpEnumAccounts(OtpPort& port, OtpAccountTable* table, uint32_t* countOut);
uint32_t OtpAddAccount(OtpPort& port, const OtpAccountSpec& spec, const uint8_t* secret,
                       uint32_t secretLen);
uint32_t OtpDeleteAccount(OtpPort& port, const char* name, const char* issuer);
uint32_t OtpRefreshToken(OtpPort& port, const char* name, const char* issuer, uint32_t period,
                         char* codeOut);
uint32_t OtpRefreshTouchToken(OtpPort& port, const char* name, const char* issuer, char* codeOut);
uint32_t OtpResetAccounts(OtpPort& port);
uint32_t OtpGetUsage(OtpPort& port, uint32_t* totalOut, uint32_t* usedOut);

// The add-account argument rules, then the secret decoded from hex or
// Base32 text; 0 and the account added, or the first failure.
uint32_t OtpAddAccountText(OtpPort& port, const OtpAccountSpec& spec, const char* secret,
                           bool isHex);

// HOTP slot: the seed written encrypted under a fresh key agreement; an
// empty seed with digits 0 deletes it.
// A seed of at most 64 bytes, present when its length says so.
uint32_t HotpCheckSeed(const uint8_t* seed, uint32_t seedLen, uint32_t digits);
uint32_t HotpWriteSeed(OtpPort& port, const uint8_t* seed, uint32_t seedLen, uint32_t digits);
// n random bytes from the key (GET CHALLENGE); a refusal or a reply of
// another length is an error, never bytes of an old buffer.
uint32_t DeviceRandom(OtpPort& port, uint8_t* out, uint32_t n);
// A proposed HOTP seed: 32 random bytes as 56 characters of Base32.
constexpr uint32_t HOTP_SEED_RANDOM_LEN = 32;
uint32_t SeedTextFromRandom(const uint8_t random[HOTP_SEED_RANDOM_LEN], char* seedText,
                            uint32_t* seedTextLen);
