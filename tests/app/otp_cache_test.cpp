// The TOTP page's account table: matching by name and issuer, the 100-record
// bound, removal, sorting, quick-find filtering and bounded code copies.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "app/pages/OtpAccountCache.h"

namespace {

// The record starts zeroed, so only issuer, name and code vary between tests; the rest is a fixed
// TOTP setup of a 30-second period and 6 digits.
OtpAccountRecord Record(const char* issuer, const char* name, const char* code = "") {
    OtpAccountRecord r{};
    std::strncpy(r.issuer, issuer, OTP_TEXT_MAX);
    std::strncpy(r.name, name, OTP_TEXT_MAX);
    std::strncpy(r.code, code, OTP_CODE_MAX);
    r.isTotp = 1;
    r.period = 30;
    r.digits = 6;
    return r;
}

std::vector<std::string> Labels(const OtpAccountTable& t) {
    std::vector<std::string> out;
    for (uint32_t i = 0; i < t.count; ++i)
        out.push_back(otp::AccountLabel(t.records[i]).toStdString());
    return out;
}

TEST(OtpAccountCache, NameAndIssuerMatchByteForByte) {
    // Filled directly rather than through InsertOrReplace, so both "alice" records coexist; an
    // empty issuer is a key of its own and is found at index 1.
    OtpAccountTable table{};
    table.records[table.count++] = Record("Acme", "alice");
    table.records[table.count++] = Record("", "alice");
    otp::AccountKey key;
    ASSERT_TRUE(key.Set("alice", ""));
    EXPECT_EQ(otp::FindAccount(table, key), 1);
    ASSERT_TRUE(key.Set("alice", "Acme"));
    EXPECT_EQ(otp::FindAccount(table, key), 0);
    // Case counts, and a prefix is not the name.
    ASSERT_TRUE(key.Set("Alice", "Acme"));
    // A result of -1 means that no record matched.
    EXPECT_EQ(otp::FindAccount(table, key), -1);
    ASSERT_TRUE(key.Set("ali", "Acme"));
    EXPECT_EQ(otp::FindAccount(table, key), -1);
    // Texts no record can hold match nothing.
    EXPECT_FALSE(key.Set(std::string(65, 'n').c_str(), "Acme"));
}

TEST(OtpAccountCache, InsertReplacesOrAppendsAndNeverPassesTheBound) {
    OtpAccountTable table{};
    ASSERT_TRUE(otp::InsertOrReplace(table, Record("Acme", "alice", "111111")));
    ASSERT_TRUE(otp::InsertOrReplace(table, Record("Acme", "alice", "222222")));
    EXPECT_EQ(table.count, 1u);
    EXPECT_STREQ(table.records[0].code, "222222");
    // Filling from the current count of 1 brings the table to exactly OTP_TABLE_MAX, with distinct
    // decimal names under issuer X.
    for (uint32_t i = table.count; i < OTP_TABLE_MAX; ++i)
        ASSERT_TRUE(otp::InsertOrReplace(table, Record("X", std::to_string(i).c_str())));
    EXPECT_EQ(table.count, OTP_TABLE_MAX);
    // Full: a new account is refused, an existing one still replaced.
    EXPECT_FALSE(otp::InsertOrReplace(table, Record("Y", "new")));
    EXPECT_EQ(table.count, OTP_TABLE_MAX);
    // Replacing an existing account does not raise the count, so it still succeeds at the bound.
    EXPECT_TRUE(otp::InsertOrReplace(table, Record("Acme", "alice", "333333")));
}

TEST(OtpAccountCache, RemoveMovesTheRestUpAndZeroesTheFreedSlot) {
    OtpAccountTable table{};
    for (const char* name : {"a", "b", "c"}) otp::InsertOrReplace(table, Record("I", name, "123"));
    otp::AccountKey key;
    key.Set("b", "I");
    ASSERT_TRUE(otp::RemoveAccount(table, key));
    EXPECT_EQ(Labels(table), (std::vector<std::string>{"I(a)", "I(c)"}));
    // Removing "b" moves "c" from slot 2 to slot 1, so slot 2 lies past the count and must hold
    // only zero bytes.
    const OtpAccountRecord zero{};
    EXPECT_EQ(std::memcmp(&table.records[2], &zero, sizeof(zero)), 0);
    // A second removal finds nothing to remove and leaves the count at 2.
    EXPECT_FALSE(otp::RemoveAccount(table, key));
    EXPECT_EQ(table.count, 2u);
}

TEST(OtpAccountCache, SortsByIssuerThenNameIgnoringCaseAndKeepsEqualKeysInOrder) {
    OtpAccountTable table{};
    // Each code records its input position, so the order of codes after sorting shows where every
    // record went.
    for (const auto& [issuer, name, code] :
         std::vector<std::tuple<const char*, const char*, const char*>>{{"beta", "x", "1"},
                                                                        {"Alpha", "z", "2"},
                                                                        {"alpha", "Y", "3"},
                                                                        {"ALPHA", "z", "4"},
                                                                        {"", "omega", "5"}})
        table.records[table.count++] = Record(issuer, name, code);
    otp::SortAccounts(table);
    // alphaY < alphaz (2, then 4) < betax < "" + omega.
    std::string order;
    for (uint32_t i = 0; i < table.count; ++i) order += table.records[i].code;
    // Alpha/z (2) and ALPHA/z (4) are equal when case is ignored, so the expected 2-before-4 holds
    // only if the sort keeps equal keys in input order.
    EXPECT_EQ(order, "32415");
}

TEST(OtpAccountCache, QuickFindMatchesPartsOfIssuerOrNameInAnyCase) {
    OtpAccountTable all{};
    for (const auto& [issuer, name] : std::vector<std::pair<const char*, const char*>>{
             {"GitHub", "alice"}, {"Acme", "bob"}, {"Mail", "hub-admin"}})
        all.records[all.count++] = Record(issuer, name);
    // The same output table is reused for every case, so each filter must replace its contents;
    // otherwise "zzz" would still show earlier matches.
    OtpAccountTable found{};
    struct Case {
        const char* text;
        std::vector<std::string> labels;
    } cases[] = {
        {"hub", {"GitHub(alice)", "Mail(hub-admin)"}},
        {"BOB", {"Acme(bob)"}},
        {"b(a", {"GitHub(alice)"}},  // across issuer and name, as the label reads
        {"zzz", {}},
        {"", {}},
    };
    // An empty search text matches no record; it does not match them all.
    for (const Case& c : cases) {
        otp::FilterAccounts(all, QString::fromUtf8(c.text), &found);
        EXPECT_EQ(Labels(found), c.labels) << c.text;
    }
}

TEST(OtpAccountCache, CodesAreCopiedWithinTheirField) {
    OtpAccountRecord r = Record("I", "n", "999999");
    const std::string longCode(40, '7');
    // Forty sevens are cut to OTP_CODE_MAX, with the terminator at code[OTP_CODE_MAX]; the length
    // argument also limits the copy, so "1234" with length 2 stores "12", and a null text with
    // length 0 empties the code.
    otp::SetCode(r, longCode.c_str(), longCode.size());
    EXPECT_EQ(std::string(r.code), std::string(OTP_CODE_MAX, '7'));
    EXPECT_EQ(r.code[OTP_CODE_MAX], '\0');
    EXPECT_EQ(r.isTotp, 1u);  // nothing behind the field was touched
    otp::SetCode(r, "1234", 2);
    EXPECT_STREQ(r.code, "12");
    otp::SetCode(r, nullptr, 0);
    EXPECT_STREQ(r.code, "");
}

}  // namespace
