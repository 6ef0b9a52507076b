#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "device/DevConvert.h"
#include "device/DevTypes.h"

namespace {

// RFC 4648 section 10.
const std::pair<const char*, const char*> kBase32Vectors[] = {
    {"", ""},
    {"f", "MY======"},
    {"fo", "MZXQ===="},
    {"foo", "MZXW6==="},
    {"foob", "MZXW6YQ="},
    {"fooba", "MZXW6YTB"},
    {"foobar", "MZXW6YTBOI======"},
};

TEST(DevConvert, Base32EncodesRfcVectors) {
    for (const auto& v : kBase32Vectors) {
        char out[64];
        Base32Encode(reinterpret_cast<const uint8_t*>(v.first),
                     static_cast<uint32_t>(std::strlen(v.first)), out);
        EXPECT_STREQ(out, v.second);
    }
}

TEST(DevConvert, Base32DecodesRfcVectorsPaddedAndBare) {
    for (const auto& v : kBase32Vectors) {
        std::string padded = v.second;
        std::string bare = padded.substr(0, padded.find('='));
        for (const std::string& text : {padded, bare}) {
            uint8_t out[32];
            uint32_t len = sizeof(out);
            EXPECT_EQ(Base32Decode(text.c_str(), static_cast<uint32_t>(text.size()), out, &len), 0u)
                << text;
            EXPECT_EQ(std::string(reinterpret_cast<char*>(out), len), v.first) << text;
        }
    }
}

TEST(DevConvert, Base32RefusesWhatItCannotDecodeWhole) {
    struct {
        const char* text;
        uint32_t bytes;  // what is decoded before the stop
    } cases[] = {
        {"mzxw6ytboi", 0},  // lower case is not the alphabet
        {"MZXW6YTB1I", 5},  // '1' stops after the first group
        {"MZX=====", 0},    // three data characters make no whole byte
        {"MY==MY==", 0},    // padding in the middle
        {"M=Y=====", 0},    // data after padding
        {"========", 0},    // padding alone
    };
    for (const auto& c : cases) {
        uint8_t out[32];
        uint32_t len = sizeof(out);
        EXPECT_EQ(Base32Decode(c.text, static_cast<uint32_t>(std::strlen(c.text)), out, &len),
                  DEV_ERR_BAD_PARAM)
            << c.text;
        EXPECT_EQ(len, c.bytes) << c.text;
    }
}

TEST(DevConvert, Base32KeepsItsNulInsideTheCapacity) {
    // Six bytes into a capacity of six: all bytes fit, the NUL does not and
    // is not written past the buffer.
    uint8_t out[7];
    std::memset(out, 0xAA, sizeof(out));
    uint32_t len = 6;
    EXPECT_EQ(Base32Decode("MZXW6YTBOI======", 16, out, &len), 0u);
    EXPECT_EQ(len, 6u);
    EXPECT_EQ(out[6], 0xAA);
    // One byte short: the decode is refused as partial.
    len = 5;
    EXPECT_EQ(Base32Decode("MZXW6YTBOI======", 16, out, &len), DEV_ERR_BAD_PARAM);
    EXPECT_EQ(len, 5u);
    EXPECT_EQ(out[5], 'r');  // untouched from before
    // Room to spare: a NUL follows.
    uint8_t roomy[10];
    len = sizeof(roomy);
    EXPECT_EQ(Base32Decode("MZXW6===", 8, roomy, &len), 0u);
    EXPECT_EQ(roomy[3], 0);
}

TEST(DevConvert, HexHelpers) {
    uint8_t out[4] = {};
    EXPECT_EQ(HexStrToBytes("a1B", out, sizeof(out)), 2u);
    EXPECT_EQ(out[0], 0xA1);
    EXPECT_EQ(out[1], 0xB0);
    // Bounded by the capacity, not by the text.
    EXPECT_EQ(HexStrToBytes("0102030405060708", out, sizeof(out)), 4u);
    EXPECT_EQ(out[3], 0x04);
    EXPECT_EQ(HexToBytes(out, 2, "0aFf"), 0);
    EXPECT_EQ(out[1], 0xFF);
    EXPECT_EQ(HexToBytes(out, 2, "0aFg"), -1);
    EXPECT_EQ(HexToBytes(out, 2, "0a"), -1);  // the NUL is not a digit
    char hex[9];
    const uint8_t bytes[4] = {0x00, 0xAB, 0x10, 0xFF};
    BytesToHexStr(hex, bytes, 4);
    EXPECT_STREQ(hex, "00AB10FF");
    EXPECT_EQ(HexDigitValue('x'), 0);
    EXPECT_EQ(HexDigitValue('c'), 12);
}

TEST(DevConvert, StatusWords) {
    const uint8_t ok[] = {0x01, 0x90, 0x00};
    const uint8_t notFound[] = {0x6A, 0x83};
    const uint8_t oneByte[] = {0x90};
    EXPECT_EQ(StatusWordToResult(ok, 3), 0u);
    EXPECT_EQ(StatusWordToResult(notFound, 2), 0xE0610000u + 0x6A83);
    EXPECT_EQ(StatusWordToResult(oneByte, 1), DEV_ERR_CARD_SW);
    EXPECT_EQ(StatusWordToResult(nullptr, 0), DEV_ERR_CARD_SW);
}

TEST(DevConvert, PaddingAndByteOrder) {
    uint8_t block[32] = {};
    uint16_t len = 16;
    PadBlock(block, &len, 16);
    EXPECT_EQ(len, 32);
    for (int i = 16; i < 32; ++i) EXPECT_EQ(block[i], 0x10);
    len = 13;
    PadBlock(block, &len, 8);
    EXPECT_EQ(len, 16);
    EXPECT_EQ(block[15], 3);
    uint8_t words[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    SwapBytes32(words, 2);
    const uint8_t swapped[8] = {4, 3, 2, 1, 8, 7, 6, 5};
    EXPECT_EQ(std::memcmp(words, swapped, 8), 0);
    uint32_t now = 0;
    GetHostTime(&now);
    EXPECT_GT(now, 1700000000u);
}

}  // namespace
