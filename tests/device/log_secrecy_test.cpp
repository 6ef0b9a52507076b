// Every operation of the PIN, passkey, configuration and reset family runs
// through each HID manager while the log ring is read, as any local user
// can read it; no PIN, PIN hash or token may show in it.
#include <gtest/gtest.h>

#include "DevApiSim.h"
#include "KeyOps.h"
#include "RingCapture.h"
#include "runtime/crypto/TinyEcc.h"

namespace {

class LogSecrecyHid : public DevApiSimTest,
                      public KeyUnderTest,
                      public ::testing::WithParamInterface<const char*> {
  protected:
    void SetUp() override {
        DevApiSimTest::SetUp();
        ASSERT_EQ(TinyEccInit(), 0u);
    }
    void TearDown() override {
        if (m_handle != 0) FidoHIDDisConnect(m_handle);
        DevApiSimTest::TearDown();
    }
    uint32_t Handle() override { return m_handle; }
    using DevApiSimTest::Key;
    using KeyUnderTest::Key;
    keysim::Simulator& Sim() override { return *sim; }
    std::string KeyName() override { return "k"; }
    void Replug() override {}

    uint32_t m_handle = 0;
};

TEST_P(LogSecrecyHid, NoSecretReachesTheRing) {
    RingCapture ring(GetParam());
    ASSERT_TRUE(ring.Ok());
    const std::string path = PlugWith("k", GetParam(), {"fpEnrolled=1"});
    ASSERT_EQ(FidoHIDConnect(path.c_str(), &m_handle), 0u);
    const std::vector<std::string> secrets = RunEveryOperation(*this, true);
    const std::string text = ring.Text();
    // The exchanges are there, the secret ones as header and length.
    EXPECT_NE(text.find("FidoSetPin leave"), std::string::npos);
    EXPECT_NE(text.find(" bytes)"), std::string::npos);
    for (const std::string& secret : secrets) {
        ASSERT_GE(secret.size(), 16u);
        EXPECT_EQ(text.find(secret), std::string::npos) << secret;
    }
    for (const std::string& carrier : kSecretCarriers)
        EXPECT_EQ(text.find(carrier), std::string::npos) << carrier;
}

INSTANTIATE_TEST_SUITE_P(Models, LogSecrecyHid,
                         ::testing::Values("fido21", "fido21-bio", "feature21"));

}  // namespace
