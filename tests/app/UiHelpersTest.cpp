// The UI helper functions: bounded conversions that fail whole, the PIN
// rules and the seed tests.
#include <gtest/gtest.h>

#include <QString>
#include <cstring>
#include <string>

#include "app/common/InputChecks.h"
#include "app/common/TextConvert.h"

namespace {

// Builds a string of exactly n bytes, so comparisons also cover embedded and trailing NUL bytes
// that a C-string constructor would stop at.
std::string Bytes(const char* s, size_t n) {
    return std::string(s, n);
}

}  // namespace

// Each case checks WideToUtf8 against Qt's own UTF-16 to UTF-8 conversion; a zero result must
// match Qt byte for byte, and any other result must leave the length at zero with only a NUL
// written.
TEST(WideToUtf8, MatchesQtForTextsThatFitAndFailsWholeOtherwise) {
    struct Case {
        const char16_t* text;
        uint32_t capacity;
        uint32_t result;
    };
    // Capacity is the buffer size passed in, and the terminator must fit as well: "1234" needs 5
    // bytes, so capacity 5 succeeds and 4 fails.
    const Case cases[] = {
        {u"1234", 5, 0},
        {u"", 1, 0},
        {u"\u00e9\u20ac\U0001F600", 10, 0},  // 2 + 3 + 4 bytes
        {u"1234", 4, 122},                   // no room for the terminator
        {u"a\u00e9", 3, 122},                // a character that would be cut
        {u"ab\xD800", 16, 1113},             // lone high surrogate
        {u"\xDC00zz", 16, 1113},             // lone low surrogate
        {u"x\xD83D\x0041", 16, 1113},        // high surrogate without its pair
    };
    for (const Case& c : cases) {
        char out[32];
        // Filling with 'X' makes stray writes visible: a failed call must have put a NUL at out[0]
        // instead of leaving an 'X' there.
        std::memset(out, 'X', sizeof(out));
        // Goes in as the capacity and comes back as the bytes written, terminator included, or
        // zero on failure.
        uint32_t length = c.capacity;
        EXPECT_EQ(WideToUtf8(c.text, out, &length), c.result);
        const QByteArray expected = QString::fromUtf16(c.text).toUtf8();
        if (c.result == 0) {
            // The length counts the terminator: 2 + 3 + 4 bytes plus one give 10, which exactly
            // fills a capacity of 10.
            EXPECT_EQ(length, uint32_t(expected.size() + 1));
            EXPECT_EQ(Bytes(out, length), Bytes(expected.constData(), expected.size() + 1));
        } else {
            EXPECT_EQ(length, 0u);
            EXPECT_EQ(out[0], '\0');
        }
    }
    uint32_t length = 8;
    // A null text with a null buffer gets a code of its own, yet the length is still cleared.
    EXPECT_EQ(WideToUtf8(static_cast<const char16_t*>(nullptr), nullptr, &length), 87u);
    EXPECT_EQ(length, 0u);
}

TEST(WideToUtf8, ALongPinLeavesNothingOfItselfInTheBuffer) {
    // A PIN one byte longer than the buffer: nothing of it may reach the key.
    const QString pin(64, QLatin1Char('7'));
    char out[64];
    std::memset(out, 'X', sizeof(out));
    // The 64 sevens need 65 bytes with the terminator, so a capacity of 64 must fail.
    uint32_t length = sizeof(out);
    EXPECT_EQ(WideToUtf8(pin, out, &length), 122u);
    EXPECT_EQ(length, 0u);
    // Searches the whole buffer, not just its start, so no digit of the PIN may be left anywhere
    // in it.
    EXPECT_EQ(std::memchr(out, '7', sizeof(out)), nullptr);
    EXPECT_EQ(out[0], '\0');
}

// Both directions run over the same table, so each accepts only well-formed UTF-8 that fits
// together with its terminator.
TEST(AnsiAndUtf8, CopyValidTextThatFitsAndRefuseTheRest) {
    struct Case {
        const char* text;
        uint32_t capacity;
        uint32_t written;
    };
    // Written counts the terminator: "abc" gives 4 and the empty string 1, while zero means
    // refused.
    const Case cases[] = {
        {"abc", 4, 4},
        {"", 1, 1},
        {"\xF0\x9F\x98\x80", 5, 5},  // four-byte character
        {"\xC3\xA9t\xC3\xA9", 6, 6},
        {"abc", 3, 0},               // no room for the terminator
        {"a\xC3\xA9", 3, 0},         // would cut a character
        {"\xC3", 8, 0},              // truncated sequence
        {"\xC0\xAF", 8, 0},          // overlong form
        {"\xED\xA0\x80", 8, 0},      // a surrogate
        {"\xF4\x90\x80\x80", 8, 0},  // beyond U+10FFFF
        {"\xFF", 8, 0},
        {nullptr, 8, 0},
    };
    for (auto convert : {&AnsiToUtf8, &Utf8ToAnsi}) {
        for (const Case& c : cases) {
            char out[16];
            std::memset(out, 'X', sizeof(out));
            EXPECT_EQ(convert(c.text, out, c.capacity), c.written) << (c.text ? c.text : "null");
            // On success the copied bytes, terminator included, equal the input; on refusal only a
            // NUL at out[0] is expected.
            if (c.written)
                EXPECT_EQ(Bytes(out, c.written), Bytes(c.text, c.written));
            else
                EXPECT_EQ(out[0], '\0');
        }
        // A null output buffer is refused even when the text would fit.
        EXPECT_EQ(convert("abc", nullptr, 8), 0u);
    }
}

TEST(PinRules, RunsRepeatsPalindromesDigitsAndClasses) {
    struct Case {
        const char* pin;
        bool ascending, descending, fourRepeated, palindrome, allDigits;
        int classes;
    };
    // The empty PIN counts as both runs and as a palindrome but has no character classes; "89:;"
    // is ascending with two classes because ':' and ';' are not digits.
    const Case cases[] = {
        {"", true, true, false, true, true, 0},
        {"5", true, true, false, true, true, 1},
        {"0123", true, false, false, false, true, 1},
        {"7890", true, false, false, false, true, 1},
        {"xyzab", true, false, false, false, false, 1},
        {"89:;", true, false, false, false, false, 2},
        {"3210", false, true, false, false, true, 1},
        {"1098", false, true, false, false, true, 1},
        {"azyx", false, true, false, false, false, 1},  // z after a starts again
        {"1357", false, false, false, false, true, 1},
        {"0000", false, false, true, true, true, 1},
        {"a1111", false, false, true, false, false, 2},
        {"aaa", false, false, false, true, false, 1},
        {"12321", false, false, false, true, true, 1},
        {"1221", false, false, false, true, true, 1},
        {"1231", false, false, false, false, true, 1},
        {"aA1!", false, false, false, false, false, 4},
        {"\xC3\xA9"
         "1",
         false, false, false, false, false, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pin);
        EXPECT_EQ(IsAscendingRun(c.pin), c.ascending);
        EXPECT_EQ(IsDescendingRun(c.pin), c.descending);
        // Sequential is expected to be exactly the OR of the two run checks.
        EXPECT_EQ(IsSequentialPin(c.pin), c.ascending || c.descending);
        // "a1111" shows that the four repeats need not start the PIN, while "aaa" has only three.
        EXPECT_EQ(HasFourRepeated(c.pin), c.fourRepeated);
        EXPECT_EQ(IsPalindromePin(c.pin), c.palindrome);
        EXPECT_EQ(IsAllDigits(c.pin), c.allDigits);
        EXPECT_EQ(CountCharClasses(c.pin), c.classes);
    }
}

TEST(SeedText, HexBase32AndSeedChecks) {
    struct Hex {
        const char* text;
        uint32_t expected;
    };
    for (const Hex& c :
         {Hex{"", 0}, Hex{"abc", 0}, Hex{"0aF9", 1}, Hex{"0g", 0}, Hex{"12 4", 0}, Hex{nullptr, 0}})
        EXPECT_EQ(IsHexString(c.text), c.expected) << (c.text ? c.text : "null");

    struct Base32 {
        const char* text;
        uint32_t expected;
        // HasNonBase32Char writes into the buffer: trailing '=' padding is removed, so
        // "JBSWY3DP====" is left as "JBSWY3DP".
        const char* after;  // the buffer after the call
    };
    // A result of 0 means the text passed; lowercase letters, the digits 0, 1, 8 and 9, and an '='
    // inside the text all fail, and the padding-only text passes but ends empty.
    const Base32 base32[] = {
        {"JBSWY3DP====", 0, "JBSWY3DP"},
        {"jbswy3dp", 1, "jbswy3dp"},
        {"JBS=WY", 1, "JBS=WY"},
        {"AB01", 1, "AB01"},
        {"AB89", 1, "AB89"},
        {"", 0, ""},
        {"====", 0, ""},
    };
    for (const Base32& c : base32) {
        char buffer[32];
        // A writable copy, since the call may shorten the text in place.
        std::strcpy(buffer, c.text);
        EXPECT_EQ(HasNonBase32Char(buffer), c.expected) << c.text;
        EXPECT_STREQ(buffer, c.after);
    }

    struct Seed {
        const char* text;
        bool hex;
        bool valid;
    };
    // The same text can be valid in one mode and not the other, and "====" fails as a seed
    // although it passes the base32 character check.
    const Seed seeds[] = {
        {"JBSWY3DP==", false, true}, {"JBSWY3DP==", true, false}, {"0aF9", true, true},
        {"abc", true, false},        {"jbswy3dp", false, false},  {"", false, false},
        {"", true, false},           {"====", false, false},  // nothing left once the padding goes
    };
    for (const Seed& c : seeds) {
        char buffer[32];
        std::strcpy(buffer, c.text);
        EXPECT_EQ(IsValidSeed(buffer, c.hex), c.valid) << c.text << " hex " << c.hex;
    }
}
