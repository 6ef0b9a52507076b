/*
 * Tests Base32 decoding against RFC 4648 vectors, and the padding layouts of several schemes. Both
 * functions are called twice: first with a null output to learn the needed length, then with a
 * buffer, after which the length holds the bytes written. Bad input returns an error code. A short
 * buffer gets the needed size back, and nothing is written past its end.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "runtime/KaAlg.h"

namespace {
std::vector<uint8_t> Bytes(const char* s) {
    return std::vector<uint8_t>(s, s + std::strlen(s));
}
}  // namespace

TEST(KaBase32Decode, DecodesRfc4648Vectors) {
    struct Case {
        const char* text;
        const char* plain;
        uint32_t announced;
    } cases[] = {
        {"MY======", "f", 5},
        {"MZXQ====", "fo", 5},
        {"MZXW6===", "foo", 5},
        {"MZXW6YQ=", "foob", 5},
        {"MZXW6YTB", "fooba", 5},
        {"MZXW6YTBOI======", "foobar", 10},
        {"JBSWY3DPEHPK3PXP", "Hello!\xDE\xAD\xBE\xEF", 10},
    };
    for (const Case& c : cases) {
        uint32_t len = 0;
        // The size query announces 5 bytes for each 8-character group whatever the padding. So
        // "MY======" announces 5, though it decodes to 1. The second call then lowers len to the
        // real count.
        ASSERT_EQ(KaBase32Decode(c.text, nullptr, &len), KA_OK) << c.text;
        EXPECT_EQ(len, c.announced) << c.text;
        // Filling with 0xEE makes any byte left unwritten differ from the expected plain text.
        std::vector<uint8_t> out(len, 0xEE);
        ASSERT_EQ(KaBase32Decode(c.text, out.data(), &len), KA_OK) << c.text;
        out.resize(len);
        EXPECT_EQ(out, Bytes(c.plain)) << c.text;
    }
}

TEST(KaBase32Decode, Refuses) {
    uint8_t out[16];
    struct Case {
        const char* text;
        KaResult expected;
    } cases[] = {
        {"mzxw6ytb", KA_E_FAIL},  // lower case is not accepted
        {"MZXW1YTB", KA_E_FAIL},          {"MZ=W6YTB", KA_E_FAIL},
        {"MZXW\x80YTB", KA_E_FAIL},       {"M", KA_E_FAIL},  // no whole byte comes out
        {"========", KA_E_INVALID_PARAM}, {"", KA_E_INVALID_PARAM},
    };
    // Lower case, a '1' outside the alphabet, '=' in mid text, a byte above 0x7F and a lone
    // character all fail. Input that holds no data (only padding, or nothing at all) is instead an
    // invalid parameter.
    for (const Case& c : cases) {
        uint32_t len = sizeof(out);
        EXPECT_EQ(KaBase32Decode(c.text, out, &len), c.expected) << c.text;
    }
    uint32_t len = sizeof(out);
    EXPECT_EQ(KaBase32Decode(nullptr, out, &len), KA_E_INVALID_PARAM);
    EXPECT_EQ(KaBase32Decode("MZXW6YTB", out, nullptr), KA_E_INVALID_PARAM);
}

TEST(KaBase32Decode, ShortBufferWritesNothingPastIt) {
    uint8_t out[5] = {0xEE, 0xEE, 0xEE, 0xEE, 0xEE};
    uint32_t len = 4;
    // Four bytes of room for a five-byte result: the call fails, reports 5, and out[4] keeps its
    // marker.
    EXPECT_EQ(KaBase32Decode("MZXW6YTB", out, &len), KA_E_BUFFER_TOO_SMALL);
    EXPECT_EQ(len, 5u);
    EXPECT_EQ(out[4], 0xEE);
}

TEST(KaPadding, LayoutsByKind) {
    // PKCS7 adds param minus n mod param bytes of that value, so a full block gains a whole block
    // of 4s. ISO7816 adds 0x80 and zeros, but nothing when n already fills the block. PKCS1 type 1
    // and TYPE9 lay out 0, the type byte, 0xFF filler and a 0 before the data. They have no filler
    // at all when n + 3 equals param.
    struct Case {
        uint32_t n;
        uint32_t kind;
        uint32_t param;
        std::vector<uint8_t> expected;  // data bytes are 0xD0 + index
    } cases[] = {
        {2, KA_PAD_ZERO_LEFT, 4, {0, 0, 0xD0, 0xD1}},
        {8, KA_PAD_PKCS1_TYPE1, 11, {0, 1, 0, 0xD0, 0xD1, 0xD2, 0xD3, 0xD4, 0xD5, 0xD6, 0xD7}},
        {2, KA_PAD_PKCS1_TYPE1, 6, {0, 1, 0xFF, 0, 0xD0, 0xD1}},
        {2, KA_PAD_TYPE9, 6, {0, 9, 0xFF, 0, 0xD0, 0xD1}},
        {3, KA_PAD_PKCS7, 4, {0xD0, 0xD1, 0xD2, 1}},
        {0, KA_PAD_PKCS7, 4, {4, 4, 4, 4}},
        {4, KA_PAD_PKCS7, 4, {0xD0, 0xD1, 0xD2, 0xD3, 4, 4, 4, 4}},
        {7, KA_PAD_ISO7816, 8, {0xD0, 0xD1, 0xD2, 0xD3, 0xD4, 0xD5, 0xD6, 0x80}},
        {8, KA_PAD_ISO7816, 8, {0xD0, 0xD1, 0xD2, 0xD3, 0xD4, 0xD5, 0xD6, 0xD7}},
        {0, KA_PAD_ISO7816, 8, {0x80, 0, 0, 0, 0, 0, 0, 0}},
        {1, KA_PAD_ISO7816, 4, {0xD0, 0x80, 0, 0}},
    };
    // Each layout is first sized with a null output. It is then written into a buffer four bytes
    // larger than needed, so the marker at out[len] shows that nothing ran past the end.
    for (const Case& c : cases) {
        std::vector<uint8_t> data(c.n);
        for (uint32_t i = 0; i < c.n; ++i) data[i] = static_cast<uint8_t>(0xD0 + i);
        uint32_t len = 0;
        ASSERT_EQ(KaPadding(data.data(), c.n, c.kind, c.param, nullptr, &len), KA_OK);
        ASSERT_EQ(len, c.expected.size()) << "kind " << c.kind;
        std::vector<uint8_t> out(len + 4, 0xEE);
        ASSERT_EQ(KaPadding(data.data(), c.n, c.kind, c.param, out.data(), &len), KA_OK);
        EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + len), c.expected)
            << "kind " << c.kind;
        EXPECT_EQ(out[len], 0xEE);
    }
}

TEST(KaPadding, Pkcs7SixteenBytes) {
    std::vector<uint8_t> data(16, 0x33);
    uint32_t len = 0;
    ASSERT_EQ(KaPadding(data.data(), 16, KA_PAD_PKCS7, 16, nullptr, &len), KA_OK);
    // Sixteen bytes in blocks of 16 need a second whole block, 32 in all. Empty data with a null
    // pointer is accepted and sized at one block.
    EXPECT_EQ(len, 32u);
    ASSERT_EQ(KaPadding(nullptr, 0, KA_PAD_PKCS7, 16, nullptr, &len), KA_OK);
    EXPECT_EQ(len, 16u);
}

TEST(KaPadding, InPlaceKeepsData) {
    uint8_t buf[16] = {1, 2, 3, 4, 5};
    uint32_t len = sizeof(buf);
    // Input and output may be the same buffer: the five data bytes stay put and three bytes of 3
    // follow.
    ASSERT_EQ(KaPadding(buf, 5, KA_PAD_PKCS7, 8, buf, &len), KA_OK);
    EXPECT_EQ(len, 8u);
    const uint8_t expected[8] = {1, 2, 3, 4, 5, 3, 3, 3};
    EXPECT_EQ(std::memcmp(buf, expected, 8), 0);
}

TEST(KaPadding, RandomFillerHasNoZero) {
    std::vector<uint8_t> data(4, 0xAA);
    std::vector<uint8_t> out(256);
    uint32_t len = 256;
    ASSERT_EQ(KaPadding(data.data(), 4, KA_PAD_PKCS1_TYPE2, 256, out.data(), &len), KA_OK);
    // The type 2 layout is 0, 2, random filler, then a 0 at index 251 just before the four data
    // bytes. The filler must hold no 0, or the separator could not be told apart from it.
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(out[1], 2);
    for (size_t i = 2; i < 256 - 5; ++i) EXPECT_NE(out[i], 0) << i;
    EXPECT_EQ(out[256 - 5], 0);
}

TEST(KaPadding, RefusesAndRespectsCapacity) {
    uint8_t data[8] = {};
    uint8_t out[8] = {};
    struct Case {
        const uint8_t* data;
        uint32_t n, kind, param;
    } refused[] = {
        {nullptr, 1, KA_PAD_PKCS7, 8},
        {data, 1, KA_PAD_PKCS7, 0},
        {data, 1, KA_PAD_PKCS7, 257},
        {data, 1, 3, 8},
        {data, 1, 0x81, 8},
        {data, 5, KA_PAD_ZERO_LEFT, 4},
        {data, 0, KA_PAD_PKCS1_TYPE1, 8},
        {data, 6, KA_PAD_PKCS1_TYPE1, 8},
        {data, 1, KA_PAD_TYPE9, 3},
    };
    // Each case is refused as an invalid parameter. The cases are: null data with n 1, param 0 or
    // 257, unknown kinds 3 and 0x81, and zero-left data longer than param. Also refused are PKCS1
    // type 1 with no data or with under three spare bytes (6 + 3 > 8), and TYPE9 with 1 + 3 > 3.
    for (const Case& c : refused) {
        uint32_t len = sizeof(out);
        EXPECT_EQ(KaPadding(c.data, c.n, c.kind, c.param, out, &len), KA_E_INVALID_PARAM)
            << "kind " << c.kind << " n " << c.n << " param " << c.param;
    }
    uint8_t small[4] = {0xEE, 0xEE, 0xEE, 0xEE};
    uint32_t len = 3;
    // Three bytes pad to one block of 4. Given room for 3, the call reports 4 and leaves small[3]
    // untouched.
    EXPECT_EQ(KaPadding(data, 3, KA_PAD_PKCS7, 4, small, &len), KA_E_BUFFER_TOO_SMALL);
    EXPECT_EQ(len, 4u);
    EXPECT_EQ(small[3], 0xEE);
}
