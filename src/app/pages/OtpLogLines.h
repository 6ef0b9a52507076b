// The line numbers that the TOTP page's and the add-account dialog's failure
// records carry. Support tools that read the log ring tell these records
// apart by source name and line number, so the numbers stay fixed whatever
// the layout of our source files; every other record carries its real line.
#pragma once
#include <cstdint>

#include "runtime/KaLog.h"

namespace otplog {

// The reload (CTOTPProcess::ReloadAccounts).
constexpr uint32_t kKeyGone = 314;        // "TOTP type init function called"
constexpr uint32_t kFullLoadList = 347;   // listing, full load
constexpr uint32_t kFullLoadUsage = 350;  // usage, full load
constexpr uint32_t kCodes30List = 375;    // listing, codes of 30-second accounts
constexpr uint32_t kCodes30Usage = 378;   // usage, codes of 30-second accounts
constexpr uint32_t kCodesAllList = 424;   // listing, codes of all time-based accounts
constexpr uint32_t kCodesAllUsage = 426;  // usage, codes of all time-based accounts
// Deleting an account, and the usage read after it.
constexpr uint32_t kDeleteSearchView = 1183;
constexpr uint32_t kDeleteAllView = 1191;
constexpr uint32_t kDeleteUsage = 1200;
// The usage read after an account was added.
constexpr uint32_t kAddUsage = 2216;
// A code fetched at a double-click: HOTP (the key waits for its button) and TOTP.
constexpr uint32_t kHotpCodeSearchView = 2363;
constexpr uint32_t kHotpCodeAllView = 2386;
constexpr uint32_t kTotpCodeSearchView = 2431;
constexpr uint32_t kTotpCodeAllView = 2461;
constexpr uint32_t CodeFetchLine(bool hotp, bool searchView) {
    if (hotp) return searchView ? kHotpCodeSearchView : kHotpCodeAllView;
    return searchView ? kTotpCodeSearchView : kTotpCodeAllView;
}
// The add-account dialog: the key refused the account.
constexpr uint32_t kAddAccount = 457;

}  // namespace otplog

// A record at one of the fixed lines above, under the source name the
// page's other records carry.
#define TOTP_LOG_AT(line, level, ...) \
    LogPrintf((level), "TOTPProcess", static_cast<uint32_t>(line), __VA_ARGS__)
#define ADD_LOG_AT(line, level, ...) \
    LogPrintf((level), "AddAcount", static_cast<uint32_t>(line), __VA_ARGS__)
