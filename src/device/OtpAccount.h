// The TOTP and HOTP accounts a key keeps, as the pages see them: one
// record per account and a table of up to 100. Plain records of a fixed
// layout, owned and zeroed by the caller.
#pragma once
#include <cstddef>
#include <cstdint>

constexpr uint32_t OTP_TEXT_MAX = 64;    // name and issuer, in bytes
constexpr uint32_t OTP_CODE_MAX = 17;    // code text, in bytes
constexpr uint32_t OTP_SECRET_MAX = 64;  // an account's secret or the HOTP seed, in bytes
constexpr uint32_t OTP_TABLE_MAX = 100;

// Algorithm numbers of a record (the wire says 0xC1 and 0xC2).
constexpr uint32_t OTP_ALG_SHA1 = 1;
constexpr uint32_t OTP_ALG_SHA256 = 2;

struct OtpAccountRecord {
    char name[OTP_TEXT_MAX + 1];    // UTF-8, NUL-terminated
    char issuer[OTP_TEXT_MAX + 1];  // UTF-8, NUL-terminated
    char code[OTP_CODE_MAX + 1];    // current code; empty when the list carried none
    uint32_t isTotp;                // 1 time-based, 0 counter-based
    uint32_t algorithm;             // OTP_ALG_SHA1 or OTP_ALG_SHA256
    uint32_t period;                // seconds
    uint32_t digits;
    uint32_t buttonRequired;  // 1: the key gives a code only after a press
    uint32_t pageData[3];     // the TOTP page's own; never written by the device layer
};

struct OtpAccountTable {
    uint32_t count;
    OtpAccountRecord records[OTP_TABLE_MAX];
};

static_assert(offsetof(OtpAccountRecord, isTotp) == 148, "OtpAccountRecord layout");
static_assert(sizeof(OtpAccountRecord) == 180, "OtpAccountRecord layout");
static_assert(sizeof(OtpAccountTable) == 4 + 100 * 180, "OtpAccountTable layout");
