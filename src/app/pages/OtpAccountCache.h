// The connected key's TOTP and HOTP accounts as the TOTP page keeps them, and
// the operations on such a table. The table is the UI thread's: the page, the
// add-account dialog and nothing else touch it (code workers post what they
// fetched). It never holds more than OTP_TABLE_MAX records.
#pragma once
#include <QString>
#include <cstdint>

#include "device/OtpAccount.h"

// The cache of the connected key's accounts; zero while no key is read.
extern OtpAccountTable g_OtpAccounts;

namespace otp {

// The page's own words of a record (never sent to the key).
// 1 after a code fetched by hand in the last seconds of its period: the next
// timed refresh leaves that code alone once.
inline uint32_t& CodeHeld(OtpAccountRecord& r) {
    return r.pageData[0];
}
// HOTP: 1 while a code fetched by a double click is shown, 2 when its time
// ran out (it is wiped at the next countdown tick), 0 otherwise.
inline uint32_t& PressCodeState(OtpAccountRecord& r) {
    return r.pageData[1];
}
inline uint32_t PressCodeState(const OtpAccountRecord& r) {
    return r.pageData[1];
}
// HOTP: seconds the fetched code stays.
inline uint32_t& PressCodeSeconds(OtpAccountRecord& r) {
    return r.pageData[2];
}
// TOTP: the second (since 1970) at which the period of its code ends; from
// then on the code is neither shown nor copied. It shares its word with
// PressCodeSeconds, which only HOTP records use.
inline uint32_t& CodeEnd(OtpAccountRecord& r) {
    return r.pageData[2];
}
inline uint32_t CodeEnd(const OtpAccountRecord& r) {
    return r.pageData[2];
}

// A code asked for with fewer seconds than this left in its period is the
// next period's (the device layer asks the key for that one).
constexpr uint32_t kNextCodeBelowSeconds = 6;
// When the code of a listing read at `t` ends: with its period. 0 for a
// period of 0, which has no end.
uint32_t ListedCodeEnd(int64_t t, uint32_t period);
// When the code of a single refresh asked for at `t` ends: in its last
// seconds, the next period's code is given, which ends a period later.
uint32_t RefreshedCodeEnd(int64_t t, uint32_t period);
// Whether the TOTP code `r` holds belongs to a period that has ended by `t`
// (a period of 0 has no end, an HOTP code none of its own here).
bool IsCodePast(const OtpAccountRecord& r, int64_t t);
// Gives each TOTP record of `table` that holds a code its end for a listing
// read at `t`.
void SetListedCodeEnds(OtpAccountTable& table, int64_t t);
// Wipes the TOTP codes of `table` whose period has ended by `t` (a code kept
// through a refresh goes as well); true when one went.
bool WipePastCodes(OtpAccountTable& table, int64_t t);

// Texts of a record: bounded by their fields even without a terminator.
size_t NameLength(const OtpAccountRecord& r);
size_t IssuerLength(const OtpAccountRecord& r);
size_t CodeLength(const OtpAccountRecord& r);

// The account's key: name and issuer, byte for byte with equal lengths.
struct AccountKey {
    char name[OTP_TEXT_MAX + 1] = {};
    char issuer[OTP_TEXT_MAX + 1] = {};
    static AccountKey Of(const OtpAccountRecord& r);
    // From UTF-8 texts; false (no account can have them) when one is longer
    // than a record's field.
    bool Set(const char* name, const char* issuer);
    bool Matches(const OtpAccountRecord& r) const;
};

// Index of the first record with that name and issuer, -1 when none.
int FindAccount(const OtpAccountTable& table, const AccountKey& key);
// Replaces the record with the same name and issuer, else appends it. False
// (nothing changed) when the table is full and holds no such record.
bool InsertOrReplace(OtpAccountTable& table, const OtpAccountRecord& record);
// Removes the first record with that name and issuer; the records behind it
// move up and the freed slot is zeroed. False when there is none.
bool RemoveAccount(OtpAccountTable& table, const AccountKey& key);
// Ascending by issuer then name, ignoring the case of A-Z; equal keys keep
// their order.
void SortAccounts(OtpAccountTable& table);
// The label of a card: issuer + "(" + name + ")".
QString AccountLabel(const OtpAccountRecord& r);
// Appends to `out` (cleared first) the records of `all` whose label,
// upper-cased, holds `text` upper-cased, in the order of `all`. An empty text
// matches nothing.
void FilterAccounts(const OtpAccountTable& all, const QString& text, OtpAccountTable* out);
// Writes `code` (at most its field's length) into the record's code field,
// the rest of the field zeroed. The field always ends with a terminator.
void SetCode(OtpAccountRecord& r, const char* code, size_t length);
// Wipes the whole table (codes are secrets).
void ClearTable(OtpAccountTable& table);

}  // namespace otp
