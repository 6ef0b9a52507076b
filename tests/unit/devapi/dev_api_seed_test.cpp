// The HOTP seed calls decode the seed text before the handle is looked at;
// only a whole, non-empty seed of at most 64 bytes reaches the manager.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "RecordingManager.h"
#include "device/DevApi.h"
#include "device/DevConvert.h"

namespace {

constexpr uint32_t kNeverOpened = 0xFFFFFFF0;

std::string Base32Of(const std::vector<uint8_t>& bytes) {
    std::vector<char> text((bytes.size() + 4) / 5 * 8 + 1);
    Base32Encode(bytes.data(), static_cast<uint32_t>(bytes.size()), text.data());
    return text.data();
}

std::vector<uint8_t> Pattern(size_t n) {
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(i * 37 + 11);
    return v;
}

class SeedTest : public ::testing::Test {
  protected:
    void SetUp() override { handle = RegisterRecording(&log); }
    void TearDown() override { EXPECT_EQ(FidoHIDDisConnect(handle), 0u); }
    RecordingLog log;
    uint32_t handle = 0;
};

TEST_F(SeedTest, Base32SeedsUpToSixtyFourBytesPass) {
    for (size_t n : {1u, 10u, 20u, 63u, 64u}) {
        std::vector<uint8_t> seed = Pattern(n);
        std::string text = Base32Of(seed);
        EXPECT_EQ(
            OTPWriteHotpSeedBase32(handle, text.c_str(), static_cast<uint32_t>(text.size()), 8), 0u)
            << n;
        EXPECT_EQ(log.seed, seed) << n;
        EXPECT_EQ(log.seedLen, n);
        EXPECT_EQ(log.digits, 8u);
    }
    // The same through the combined call with isHex 0, unpadded.
    std::vector<uint8_t> seed = Pattern(20);
    std::string text = Base32Of(seed);
    text.erase(text.find_last_not_of('=') + 1);
    EXPECT_EQ(OTPWriteHotpSeed(handle, text.c_str(), static_cast<uint32_t>(text.size()), 0, 6), 0u);
    EXPECT_EQ(log.seed, seed);
    EXPECT_EQ(log.digits, 6u);
}

TEST_F(SeedTest, Base32SeedsThatAreNotWholeAreRefusedBeforeTheKey) {
    const std::string tooLong = Base32Of(Pattern(65));
    const std::string cases[] = {
        "",           // nothing
        "MZXW6YTB!",  // a character outside the alphabet after good ones
        "!MZXW6YTB",  // outside the alphabet at once
        "M",          // one character is no byte
        "MZ=XW6YT",   // padding in the middle
        tooLong,      // 65 bytes
    };
    for (const std::string& text : cases) {
        for (uint32_t h : {handle, kNeverOpened}) {
            EXPECT_EQ(
                OTPWriteHotpSeedBase32(h, text.c_str(), static_cast<uint32_t>(text.size()), 6),
                DEV_ERR_BAD_PARAM)
                << "'" << text << "'";
        }
    }
    EXPECT_EQ(OTPWriteHotpSeedBase32(handle, nullptr, 4, 6), DEV_ERR_BAD_PARAM);
    EXPECT_EQ(log.seedCalls, 0);
}

TEST_F(SeedTest, HexSeedsAreDecodedTwoDigitsAByte) {
    EXPECT_EQ(OTPWriteHotpSeed(handle, "00A1ff7e", 8, 1, 6), 0u);
    EXPECT_EQ(log.seed, (std::vector<uint8_t>{0x00, 0xA1, 0xFF, 0x7E}));
    // An odd last digit is ignored.
    EXPECT_EQ(OTPWriteHotpSeed(handle, "123", 3, 1, 8), 0u);
    EXPECT_EQ(log.seed, (std::vector<uint8_t>{0x12}));
    EXPECT_EQ(log.digits, 8u);
    // Exactly 64 bytes pass.
    std::string hex64(128, 'a');
    EXPECT_EQ(OTPWriteHotpSeed(handle, hex64.c_str(), 128, 1, 6), 0u);
    EXPECT_EQ(log.seedLen, 64u);
}

TEST_F(SeedTest, BadHexSeedsAreRefusedBeforeTheLookup) {
    const std::string hex65(130, '1');
    const char* cases[] = {hex65.c_str(), "12G4", "zz", "", "7"};
    for (const char* text : cases) {
        for (uint32_t h : {handle, kNeverOpened})
            EXPECT_EQ(OTPWriteHotpSeed(h, text, 0, 1, 6), DEV_ERR_BAD_PARAM) << "'" << text << "'";
    }
    EXPECT_EQ(OTPWriteHotpSeed(handle, nullptr, 0, 1, 6), DEV_ERR_BAD_PARAM);
    EXPECT_EQ(log.seedCalls, 0);
}

TEST_F(SeedTest, DeleteSendsAnEmptySeedWithNoDigits) {
    EXPECT_EQ(OTPDeleteHotpSeed(handle), 0u);
    EXPECT_EQ(log.seedCalls, 1);
    EXPECT_EQ(log.seedLen, 0u);
    EXPECT_EQ(log.digits, 0u);
}

}  // namespace
