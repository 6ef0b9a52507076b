/*
 * Operations on the fixed-capacity `OtpAccountTable`. Record text fields need not be terminated,
 * so every length goes through `strnlen`, bounded by the field. Every loop is bounded by `Count`,
 * which clamps the stored count to `OTP_TABLE_MAX`. An `AccountKey` identifies an account by its
 * exact name and issuer bytes, and `FindAccount` on such a key underlies `InsertOrReplace` and
 * `RemoveAccount`. The time helpers compute when a TOTP code's period ends and store that end in
 * the record's page word through `CodeEnd`. `WipePastCodes` later clears every code whose end has
 * passed, and freed slots and codes are zeroed with `KaSecureZero`.
 */
#include "app/pages/OtpAccountCache.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "runtime/KaSafeStr.h"

// Value-initialised, so the count is 0 until accounts are loaded.
OtpAccountTable g_OtpAccounts{};

namespace otp {

namespace {

// Only ASCII A-Z is folded; bytes of UTF-8 multi-byte sequences compare by their unsigned value
// unchanged.
unsigned char FoldCase(unsigned char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c - 'A' + 'a') : c;
}

// Issuer then name, as one text, compared without the case of A-Z.
bool SortsBefore(const OtpAccountRecord& a, const OtpAccountRecord& b) {
    // Issuer and name are joined with no separator. For example, issuer "ab" with name "c" and
    // issuer "a" with name "bc" both give "abc" and compare equal, so the stable sort keeps their
    // order.
    const std::string ka =
        std::string(a.issuer, IssuerLength(a)) + std::string(a.name, NameLength(a));
    const std::string kb =
        std::string(b.issuer, IssuerLength(b)) + std::string(b.name, NameLength(b));
    // A text that is a prefix of the other sorts first, so "ab" comes before "abc".
    return std::lexicographical_compare(ka.begin(), ka.end(), kb.begin(), kb.end(),
                                        [](char x, char y) {
                                            return FoldCase(static_cast<unsigned char>(x)) <
                                                   FoldCase(static_cast<unsigned char>(y));
                                        });
}

// A stored count above `OTP_TABLE_MAX` is read as `OTP_TABLE_MAX`, so the loops here never index
// past `records`.
uint32_t Count(const OtpAccountTable& table) {
    return std::min(table.count, OTP_TABLE_MAX);
}

}  // namespace

size_t NameLength(const OtpAccountRecord& r) {
    // A field with no zero byte yields the full field size, so the text is read up to its field's
    // end and no further.
    return strnlen(r.name, sizeof(r.name));
}
size_t IssuerLength(const OtpAccountRecord& r) {
    return strnlen(r.issuer, sizeof(r.issuer));
}
size_t CodeLength(const OtpAccountRecord& r) {
    return strnlen(r.code, sizeof(r.code));
}

AccountKey AccountKey::Of(const OtpAccountRecord& r) {
    AccountKey key;
    // Copies at most `sizeof(key.name) - 1` bytes. The key was value-initialised, so its last byte
    // stays a terminator.
    std::memcpy(key.name, r.name, std::min(NameLength(r), sizeof(key.name) - 1));
    std::memcpy(key.issuer, r.issuer, std::min(IssuerLength(r), sizeof(key.issuer) - 1));
    return key;
}

bool AccountKey::Set(const char* newName, const char* newIssuer) {
    *this = AccountKey();
    const size_t nameLen = newName ? std::strlen(newName) : 0;
    const size_t issuerLen = newIssuer ? std::strlen(newIssuer) : 0;
    // A length of up to `OTP_TEXT_MAX` still leaves room for the terminator in the `OTP_TEXT_MAX +
    // 1` arrays.
    if (nameLen > OTP_TEXT_MAX || issuerLen > OTP_TEXT_MAX) return false;
    if (nameLen) std::memcpy(name, newName, nameLen);
    if (issuerLen) std::memcpy(issuer, newIssuer, issuerLen);
    return true;
}

bool AccountKey::Matches(const OtpAccountRecord& r) const {
    // The key's texts are always terminated, so `strlen` stays within them.
    const size_t nameLen = std::strlen(name);
    const size_t issuerLen = std::strlen(issuer);
    // Lengths are compared before the bytes, so the key "ab" does not match a record named "abc".
    return NameLength(r) == nameLen && IssuerLength(r) == issuerLen &&
           std::memcmp(r.name, name, nameLen) == 0 && std::memcmp(r.issuer, issuer, issuerLen) == 0;
}

int FindAccount(const OtpAccountTable& table, const AccountKey& key) {
    // The first match wins; a later record with the same name and issuer is never found.
    for (uint32_t i = 0; i < Count(table); ++i)
        if (key.Matches(table.records[i])) return static_cast<int>(i);
    return -1;
}

bool InsertOrReplace(OtpAccountTable& table, const OtpAccountRecord& record) {
    // Looks the record up by its own name and issuer, so a duplicate overwrites the existing slot
    // in place.
    const int found = FindAccount(table, AccountKey::Of(record));
    if (found >= 0) {
        table.records[found] = record;
        return true;
    }
    // Compares the raw count, so a full table with no matching record returns false and stays
    // unchanged.
    if (table.count >= OTP_TABLE_MAX) return false;
    table.records[table.count++] = record;
    return true;
}

bool RemoveAccount(OtpAccountTable& table, const AccountKey& key) {
    const int found = FindAccount(table, key);
    if (found < 0) return false;
    const uint32_t count = Count(table);
    // For example, with count 5 and a match at 1, records 2 to 4 move to 1 to 3, slot 4 is zeroed
    // and the count becomes 4.
    std::move(table.records + found + 1, table.records + count, table.records + found);
    KaSecureZero(&table.records[count - 1], sizeof(OtpAccountRecord));
    table.count = count - 1;
    return true;
}

void SortAccounts(OtpAccountTable& table) {
    std::stable_sort(table.records, table.records + Count(table), SortsBefore);
}

QString AccountLabel(const OtpAccountRecord& r) {
    // Gives, for example, "Mail(bob)": no space before the parenthesis.
    return QString::fromUtf8(r.issuer, static_cast<qsizetype>(IssuerLength(r))) + QLatin1Char('(') +
           QString::fromUtf8(r.name, static_cast<qsizetype>(NameLength(r))) + QLatin1Char(')');
}

void FilterAccounts(const OtpAccountTable& all, const QString& text, OtpAccountTable* out) {
    ClearTable(*out);
    // An empty search clears `out` and matches nothing, rather than matching every record.
    if (text.isEmpty()) return;
    // Both sides are upper-cased, which makes the match case-insensitive.
    const QString wanted = text.toUpper();
    // `out` has the same capacity as `all` and receives at most `Count(all)` records, so it cannot
    // overflow.
    for (uint32_t i = 0; i < Count(all); ++i)
        if (AccountLabel(all.records[i]).toUpper().contains(wanted))
            out->records[out->count++] = all.records[i];
}

void SetCode(OtpAccountRecord& r, const char* code, size_t length) {
    // `n` is the smallest of the given length, the text up to its first zero, and the field size
    // minus one. A null code gives 0, leaving the field all zero.
    const size_t n = code ? std::min({length, strnlen(code, length), sizeof(r.code) - 1}) : 0;
    KaSecureZero(r.code, sizeof(r.code));
    if (n > 0) std::memcpy(r.code, code, n);
}

uint32_t ListedCodeEnd(int64_t t, uint32_t period) {
    if (period == 0 || t < 0) return 0;
    // The end of the current period. For example, t = 95 with period 30 gives (3 + 1) * 30 = 120.
    return static_cast<uint32_t>((t / period + 1) * period);
}

uint32_t RefreshedCodeEnd(int64_t t, uint32_t period) {
    if (period == 0 || t < 0) return 0;
    // Seconds left are `period - t % period`. At t = 115 with period 30, 5 are left, which is
    // fewer than 6, so the end is `ListedCodeEnd(145, 30)` = 150. At t = 114, 6 are left, and the
    // end is 120.
    const bool next = period - static_cast<uint64_t>(t) % period < kNextCodeBelowSeconds;
    return ListedCodeEnd(next ? t + period : t, period);
}

bool IsCodePast(const OtpAccountRecord& r, int64_t t) {
    // The record needs a TOTP flag, a non-zero period and a code. A code whose end is still 0
    // counts as past for every t ≥ 0.
    return r.isTotp != 0 && r.period != 0 && CodeLength(r) != 0 &&
           t >= static_cast<int64_t>(CodeEnd(r));
}

void SetListedCodeEnds(OtpAccountTable& table, int64_t t) {
    for (uint32_t i = 0; i < Count(table); ++i) {
        OtpAccountRecord& r = table.records[i];
        // HOTP records are skipped because their `pageData[2]` holds `PressCodeSeconds`, which
        // `CodeEnd` would overwrite.
        if (r.isTotp != 0 && CodeLength(r) != 0) CodeEnd(r) = ListedCodeEnd(t, r.period);
    }
}

bool WipePastCodes(OtpAccountTable& table, int64_t t) {
    bool wiped = false;
    for (uint32_t i = 0; i < Count(table); ++i) {
        OtpAccountRecord& r = table.records[i];
        if (!IsCodePast(r, t)) continue;
        // The null code zeros the whole field. `CodeHeld` is also reset, so a held code does not
        // survive the wipe.
        SetCode(r, nullptr, 0);
        CodeHeld(r) = 0;
        CodeEnd(r) = 0;
        wiped = true;
    }
    return wiped;
}

void ClearTable(OtpAccountTable& table) {
    // Zeros everything, the count included, so the table reads as empty.
    KaSecureZero(&table, sizeof(table));
}

}  // namespace otp
