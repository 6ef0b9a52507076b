/*
 * Tests conversion between UTF-16 and the supported multibyte code pages. Each conversion is a
 * size query with a null buffer followed by the real call, and lengths count the terminator. Round
 * trips compare the encoded bytes with reference hex, then decode back to the same text. Other
 * cases fix which inputs are invalid parameters, which fail to convert, and which error codes the
 * Ansi variants use.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "runtime/KaString.h"
#include "runtime/KaWinError.h"

namespace {

// len counts the terminating zero, so the string is trimmed by one after the second call.
std::u16string Wide(const char* utf8) {
    uint32_t len = 0;
    EXPECT_EQ(KaMultiByteToUnicode(utf8, KA_CP_UTF8, nullptr, &len), KA_OK);
    std::u16string out(len, u'\0');
    EXPECT_EQ(KaMultiByteToUnicode(utf8, KA_CP_UTF8, out.data(), &len), KA_OK);
    out.resize(len - 1);
    return out;
}

std::string Narrow(const std::u16string& text, uint32_t codePage) {
    uint32_t len = 0;
    EXPECT_EQ(KaUnicodeToMultiByte(text.c_str(), codePage, nullptr, &len), KA_OK);
    std::string out(len, '\0');
    EXPECT_EQ(KaUnicodeToMultiByte(text.c_str(), codePage, out.data(), &len), KA_OK);
    out.resize(len - 1);
    return out;
}

}  // namespace

TEST(CodePages, RoundTripsThroughEachSupportedPage) {
    // "Security key" in Chinese, plus ASCII and a character outside the BMP
    // where the page can hold it.
    struct Case {
        uint32_t codePage;
        const char* utf8;
        const char* encodedHex;  // independent reference bytes
    } cases[] = {
        {KA_CP_GB18030, "\xE5\xAE\x89\xE5\x85\xA8 key", "b0b2c8ab206b6579"},
        {KA_CP_CP950, "\xE5\xAE\x89\xE5\x85\xA8 key", "a677a5fe206b6579"},
        {KA_CP_UTF8, "\xF0\x9F\x94\x91 A",
         "f09f9491204"
         "1"},
        {KA_CP_ANSI, "caf\xC3\xA9", "636166c3a9"},
    };
    // Each text is encoded, its bytes are compared as lowercase hex, and the bytes are then
    // decoded back and compared with the original UTF-16.
    for (const Case& c : cases) {
        std::u16string wide = Wide(c.utf8);
        std::string encoded = Narrow(wide, c.codePage);
        std::string hex;
        for (unsigned char ch : encoded) {
            char b[3];
            std::snprintf(b, sizeof(b), "%02x", ch);
            hex += b;
        }
        EXPECT_EQ(hex, c.encodedHex) << "code page " << c.codePage;
        uint32_t len = 0;
        ASSERT_EQ(KaMultiByteToUnicode(encoded.c_str(), c.codePage, nullptr, &len), KA_OK);
        std::u16string back(len, u'\0');
        ASSERT_EQ(KaMultiByteToUnicode(encoded.c_str(), c.codePage, back.data(), &len), KA_OK);
        back.resize(len - 1);
        EXPECT_EQ(back, wide);
    }
    // A four-byte UTF-8 character becomes two UTF-16 units.
    EXPECT_EQ(Wide("\xF0\x9F\x94\x91").size(), 2u) << "a surrogate pair in UTF-16";
}

TEST(CodePages, RefusesBadArgumentsAndInput) {
    char16_t wide[8];
    uint32_t len = 8;
    // 936 is not among the accepted code pages, and empty input is refused just like a null
    // pointer.
    EXPECT_EQ(KaMultiByteToUnicode("abc", 936, wide, &len), KA_E_INVALID_PARAM);
    EXPECT_EQ(KaMultiByteToUnicode("", KA_CP_UTF8, wide, &len), KA_E_INVALID_PARAM);
    EXPECT_EQ(KaMultiByteToUnicode(nullptr, KA_CP_UTF8, wide, &len), KA_E_INVALID_PARAM);
    EXPECT_EQ(KaMultiByteToUnicode("abc", KA_CP_UTF8, wide, nullptr), KA_E_INVALID_PARAM);
    // A capacity of 0x80000000 is refused as an invalid parameter instead of being used.
    len = 0x80000000u;
    EXPECT_EQ(KaMultiByteToUnicode("abc", KA_CP_UTF8, wide, &len), KA_E_INVALID_PARAM);
    len = 8;
    // Malformed byte sequences in UTF-8 and CP950 fail, and a lone high surrogate cannot be
    // encoded.
    EXPECT_EQ(KaMultiByteToUnicode("\xC3\x28", KA_CP_UTF8, wide, &len), KA_E_FAIL)
        << "invalid UTF-8";
    len = 8;
    EXPECT_EQ(KaMultiByteToUnicode("\xFF\xFF", KA_CP_CP950, wide, &len), KA_E_FAIL);
    const char16_t lone[] = {0xD800, 'a', 0};
    char narrow[8];
    len = 8;
    EXPECT_EQ(KaUnicodeToMultiByte(lone, KA_CP_UTF8, narrow, &len), KA_E_FAIL) << "lone surrogate";
    len = 2;
    // "abc" needs four units with its terminator, and the call reports 4.
    EXPECT_EQ(KaMultiByteToUnicode("abc", KA_CP_UTF8, wide, &len), KA_E_BUFFER_TOO_SMALL);
    EXPECT_EQ(len, 4u);
}

TEST(CodePages, AnsiUsesSystemErrors) {
    char16_t wide[2];
    uint32_t len = 2;
    // The Ansi variants report a short buffer as KA_ERROR_INSUFFICIENT_BUFFER rather than
    // KA_E_BUFFER_TOO_SMALL.
    EXPECT_EQ(KaAnsiToUnicode("abc", wide, &len), KA_ERROR_INSUFFICIENT_BUFFER);
    EXPECT_EQ(KaAnsiToUnicode("abc", wide, nullptr), KA_E_INVALID_PARAM);
    len = 0;
    EXPECT_EQ(KaAnsiToUnicode("abc", nullptr, &len), KA_OK);
    EXPECT_EQ(len, 4u);
    char narrow[8];
    len = sizeof(narrow);
    // The expected output is UTF-8: each é takes two bytes, so with t and the terminator the
    // length is 6.
    EXPECT_EQ(KaUnicodeToAnsi(u"\u00e9t\u00e9", narrow, &len), KA_OK);
    EXPECT_STREQ(narrow, "\xC3\xA9t\xC3\xA9");
    EXPECT_EQ(len, 6u);
}

TEST(KaConvertCodePage, ConvertsCopiesAndRefuses) {
    char out[32];
    uint32_t len = sizeof(out);
    EXPECT_EQ(KaConvertCodePage("abc", 936, KA_CP_UTF8, out, &len), KA_E_INVALID_PARAM);
    EXPECT_EQ(KaConvertCodePage("", KA_CP_UTF8, KA_CP_GB18030, out, &len), KA_E_INVALID_PARAM);
    len = sizeof(out);
    // When source and target pages are the same, the text is copied; length 5 includes the
    // terminator.
    ASSERT_EQ(KaConvertCodePage("same", KA_CP_CP950, KA_CP_CP950, out, &len), KA_OK);
    EXPECT_STREQ(out, "same");
    EXPECT_EQ(len, 5u);
    len = sizeof(out);
    // The GB18030 bytes of the first round-trip reference convert to that case's CP950 reference
    // bytes.
    ASSERT_EQ(KaConvertCodePage("\xB0\xB2\xC8\xAB", KA_CP_GB18030, KA_CP_CP950, out, &len), KA_OK);
    EXPECT_STREQ(out, "\xA6\x77\xA5\xFE");
    len = 2;
    // In UTF-8 the two characters take the six bytes seen in the round-trip case, so 7 is reported
    // with the terminator.
    EXPECT_EQ(KaConvertCodePage("\xB0\xB2\xC8\xAB", KA_CP_GB18030, KA_CP_UTF8, out, &len),
              KA_E_BUFFER_TOO_SMALL);
    EXPECT_EQ(len, 7u);
}
