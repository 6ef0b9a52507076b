// The OTP, HOTP and fingerprint operations through each HID manager while
// the log ring is read as any local user can read it: no secret, seed,
// live code or fingerprint authorisation shows in it.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <future>
#include <memory>
#include <string>
#include <thread>

#include "DevApiSim.h"
#include "RingCapture.h"
#include "UserWait.h"
#include "device/DevApi.h"
#include "device/DevConvert.h"
#include "device/OtpAccount.h"
#include "runtime/KaCommon.h"

namespace {

using namespace std::chrono_literals;

uint32_t At59() {
    return 59;
}

std::string Hex(const uint8_t* data, size_t len) {
    std::string out(2 * len + 1, '\0');
    BytesToHexStr(&out[0], data, static_cast<uint32_t>(len));
    out.resize(2 * len);
    return out;
}

// The runtime started around each test, the key's time at T = 59. A test's
// ring capture ends with its body, before the runtime's own logger goes.
class LogSecrecy : public DevApiSimTest {
  protected:
    void SetUp() override {
        DevApiSimTest::SetUp();
        ASSERT_EQ(KaCommonInit(), 0u);
        SetHostTimeSource(At59);
    }
    void TearDown() override {
        if (handle != 0) FidoHIDDisConnect(handle);
        SetHostTimeSource(nullptr);
        KaCommonFinal();
        DevApiSimTest::TearDown();
    }
    uint32_t handle = 0;
};

class LogSecrecyOtp : public LogSecrecy, public ::testing::WithParamInterface<const char*> {};

TEST_P(LogSecrecyOtp, NoSecretReachesTheRing) {
    RingCapture ring(std::string("otp-") + GetParam());
    ASSERT_TRUE(ring.Ok());
    const std::string path = PlugWith("k", GetParam(), {"fpEnrolled=1"});
    ASSERT_EQ(FidoHIDConnect(path.c_str(), &handle), 0u);
    std::vector<std::string> secrets;

    // An account (RFC 6238's seed), its listing and a refresh at T = 59.
    const char seedHex[] = "3132333435363738393031323334353637383930";
    secrets.push_back(seedHex);
    ASSERT_EQ(OTPAddAccount(handle, "acct", "", seedHex, 1, 1, 1, 30, 8, 0), 0u);
    auto table = std::make_unique<OtpAccountTable>();
    uint32_t count = 0;
    ASSERT_EQ(OTPEnumAccount(handle, table.get(), &count), 0u);
    ASSERT_EQ(count, 1u);
    // Codes as text and as a hex dump would show them.
    const std::string listed = table->records[0].code;
    secrets.push_back(listed);
    secrets.push_back(Hex(reinterpret_cast<const uint8_t*>(listed.data()), listed.size()));
    char code[18] = {};
    ASSERT_EQ(OTPRefreshToken(handle, "acct", "", 30, code), 0u);
    secrets.push_back(code);
    secrets.push_back(Hex(reinterpret_cast<const uint8_t*>(code), std::strlen(code)));

    // A proposed seed from the key, and a seed written to the HOTP slot.
    char seedText[256] = {};
    uint32_t seedLen = 0;
    ASSERT_EQ(OTPGenerateSeed(handle, seedText, &seedLen), 0u);
    secrets.push_back(std::string(seedText, 32));
    uint8_t random[40] = {};
    uint32_t randomLen = sizeof(random) - 1;
    ASSERT_EQ(Base32Decode(seedText, seedLen, random, &randomLen), 0u);
    secrets.push_back(Hex(random, 16));
    const char hotpHex[] = "A1B2C3D4E5F60718293A4B5C6D7E8F9001122334";
    secrets.push_back(hotpHex);
    ASSERT_EQ(OTPWriteHotpSeed(handle, hotpHex, sizeof(hotpHex) - 1, 1, 6), 0u);

    // A fingerprint command authorised by a PIN token, where the key has
    // the maker's fingerprint commands.
    if (std::string(GetParam()) == "fido21-fp") {
        ASSERT_EQ(FidoSetPin(handle, "123456", 6), 0u);
        uint8_t token[32] = {};
        uint32_t tokenLen = 0;
        ASSERT_EQ(FidoVerifyPin(handle, "123456", 6, token, &tokenLen), 0u);
        secrets.push_back(Hex(token, tokenLen));
        FpList list{};
        ASSERT_EQ(FidoFpEnum(handle, &list, nullptr, 0), 0u);
        ASSERT_EQ(FidoFpDelete(handle, list.entries[0].templateId, token, tokenLen), 0u);
    }

    const std::string text = ring.Text();
    EXPECT_NE(text.find("OTPEnumAccount leave"), std::string::npos);
    EXPECT_NE(text.find(" bytes)"), std::string::npos);
    for (const std::string& secret : secrets) {
        ASSERT_GE(secret.size(), 8u);
        EXPECT_EQ(text.find(secret), std::string::npos) << secret;
    }
}

INSTANTIATE_TEST_SUITE_P(Models, LogSecrecyOtp,
                         ::testing::Values("fido21", "feature21", "fido21-fp"));

// On a feature-report key a cancel goes out beside the running exchange and
// polls the same reports: when the key answered the touch just before the
// cancel came, the cancel's poll may take the code's reply. It shows no
// more of it than the exchange that asked for the code would.
class LogSecrecyCancel : public LogSecrecy {};

TEST_F(LogSecrecyCancel, ACancelBesideATouchRefreshShowsNoCode) {
    RingCapture ring("otp-cancel");
    ASSERT_TRUE(ring.Ok());
    const std::string path = PlugWith("k", "feature21");
    ASSERT_EQ(FidoHIDConnect(path.c_str(), &handle), 0u);
    const uint32_t h = handle;
    // RFC 6238's SHA-1 seed; the listing tells the key the time (T = 59).
    ASSERT_EQ(OTPAddAccount(h, "pressed", "", "3132333435363738393031323334353637383930", 1, 1, 1,
                            30, 8, 1),
              0u);
    uint32_t count = 0;
    ASSERT_EQ(OTPEnumAccount(h, nullptr, &count), 0u);
    for (int round = 0; round < 3; ++round) {
        char code[18] = {};
        auto touched = std::async(std::launch::async,
                                  [&] { return OTPRefreshTouchToken(h, "pressed", "", code); });
        bool pressed = false;
        for (int i = 0; i < 400 && !pressed; ++i) {
            pressed = Key("k").Press();
            if (!pressed) std::this_thread::sleep_for(5ms);
        }
        ASSERT_TRUE(pressed);
        FidoCancel(h, 2);  // the user closes the dialog as the key answers
        touched.get();
    }
    EXPECT_EQ(FidoHIDDisConnect(h), 0u);
    handle = 0;
    const std::string text = ring.Text();
    EXPECT_NE(text.find("FidoCancleSend leave"), std::string::npos);
    const std::string code = "94287082";  // RFC 6238, T = 59
    EXPECT_EQ(text.find(code), std::string::npos);
    EXPECT_EQ(text.find(Hex(reinterpret_cast<const uint8_t*>(code.data()), code.size())),
              std::string::npos);
}

}  // namespace
