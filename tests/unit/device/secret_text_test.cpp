// The one decoder of typed OTP secrets and HOTP seeds: Base32 or hex, taken
// only when it decodes whole to 1..64 bytes.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "device/DevConvert.h"
#include "device/DevTypes.h"
#include "device/SecretText.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Byte i is (i * 37 + 11) mod 256, so the bytes start 0x0B, 0x30, 0x55 and vary enough that a lost
// or shifted byte changes the result.
Bytes Pattern(size_t n) {
    Bytes v(n);
    for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(i * 37 + 11);
    return v;
}

std::string Base32Of(const Bytes& bytes) {
    // Every 5 bytes become 8 Base32 characters, rounded up to whole groups, plus one terminator:
    // 64 bytes give 13 groups, so 104 characters and 105 in all. The vector starts zeroed, so the
    // returned string ends at the first zero.
    std::vector<char> text((bytes.size() + 4) / 5 * 8 + 1);
    Base32Encode(bytes.data(), static_cast<uint32_t>(bytes.size()), text.data());
    return text.data();
}

TEST(SecretText, DecodesEitherFormUpToSixtyFourBytes) {
    const std::string base32Of64 = Base32Of(Pattern(64));
    std::string bare64 = base32Of64;
    // Strips the trailing '=' padding to test the unpadded form: 64 bytes end in a 4-byte group,
    // which encodes as 7 characters and one '='.
    bare64.erase(bare64.find_last_not_of('=') + 1);
    struct Case {
        std::string text;
        bool hex;
        Bytes bytes;
    } cases[] = {
        {"JBSWY3DP", false, {'H', 'e', 'l', 'l', 'o'}},
        {"MZXW6===", false, {'f', 'o', 'o'}},
        {"MZXW6", false, {'f', 'o', 'o'}},
        {base32Of64, false, Pattern(64)},
        {bare64, false, Pattern(64)},
        {"00A1ff7e", true, {0x00, 0xA1, 0xFF, 0x7E}},
        {"123", true, {0x12}},  // an odd last digit is ignored
        {std::string(128, 'a'), true, Bytes(64, 0xAA)},
    };
    // Each text must decode with status 0 to exactly the listed bytes. The 128 'a' case is the
    // upper bound: 128 hex digits give 64 bytes of 0xAA.
    for (const Case& c : cases) {
        uint8_t out[OTP_SECRET_MAX] = {};
        uint32_t len = 0;
        ASSERT_EQ(
            DecodeSecretText(c.text.c_str(), SecretTextLength(c.text.c_str()), c.hex, out, &len),
            0u)
            << c.text;
        EXPECT_EQ(Bytes(out, out + len), c.bytes) << c.text;
    }
}

// Refused cases: lowercase Base32, a stray '!', '=' inside the text, 65 bytes, over-long text,
// empty text, a lone hex digit that gives no whole byte, non-hex digits, and 130 or more hex
// digits, which are over 64 bytes.
TEST(SecretText, RefusesWhatDoesNotDecodeWholeToOneToSixtyFourBytes) {
    const std::string base32Of65 = Base32Of(Pattern(65));
    struct Case {
        std::string text;
        bool hex;
    } cases[] = {
        {"", false},
        {"jbswy3dp", false},
        {"MZXW6YTB!", false},
        {"MZ=XW6YT", false},
        {base32Of65, false},
        {std::string(1000, 'A'), false},
        {"", true},
        {"7", true},
        {"0G", true},
        {"12G4", true},
        {std::string(130, '1'), true},
        {std::string(1000, '1'), true},
    };
    for (const Case& c : cases) {
        uint8_t out[OTP_SECRET_MAX];
        // The buffer is filled with 0x55 and len is set to 77 before each case, so the checks
        // below can show that a refusal zeroes the output and leaves len untouched.
        std::memset(out, 0x55, sizeof(out));
        uint32_t len = 77;
        EXPECT_EQ(
            DecodeSecretText(c.text.c_str(), SecretTextLength(c.text.c_str()), c.hex, out, &len),
            DEV_ERR_BAD_PARAM)
            << c.text.size() << " " << c.text.substr(0, 16);
        EXPECT_EQ(len, 77u);
        // What was decoded before the refusal is not left behind.
        EXPECT_EQ(Bytes(out, out + sizeof(out)), Bytes(sizeof(out), 0)) << c.text.substr(0, 16);
    }
    uint8_t out[OTP_SECRET_MAX];
    uint32_t len = 0;
    // A null text or a null length pointer is refused like bad text.
    EXPECT_EQ(DecodeSecretText(nullptr, 4, false, out, &len), DEV_ERR_BAD_PARAM);
    EXPECT_EQ(DecodeSecretText("JBSWY3DP", 8, false, out, nullptr), DEV_ERR_BAD_PARAM);
}

TEST(SecretText, ALongTextIsReadOnlyFarEnoughToSeeItIsTooLong) {
    const std::string huge(100000, 'A');
    // SecretTextLength stops counting at 130, which is past the 128 hex digits of the largest
    // 64-byte secret, so a 100000-character text is read only that far; short texts get their true
    // length, and null gives 0.
    EXPECT_EQ(SecretTextLength(huge.c_str()), 130u);
    EXPECT_EQ(SecretTextLength("ABC"), 3u);
    EXPECT_EQ(SecretTextLength(nullptr), 0u);
}

}  // namespace
