// OTP accounts, the HOTP slot and the interface settings through the device
// API and the real HID transports: a CTAPHID key (FidoDevManager) and a
// feature-report key (GmDevManager).
#include <gtest/gtest.h>

#include "DevApiSim.h"
#include "OtpScenario.h"
#include "device/DevApi.h"

namespace {

class DevApiOtp : public DevApiSimTest, public ::testing::WithParamInterface<const char*> {
  protected:
    uint32_t Open() {
        const std::string path = PlugWith("k", GetParam());
        uint32_t h = 0;
        EXPECT_EQ(FidoHIDConnect(path.c_str(), &h), 0u);
        return h;
    }
};

TEST_P(DevApiOtp, Accounts) {
    const uint32_t h = Open();
    RunOtpAccountScenario(h, Key("k"));
    EXPECT_EQ(FidoHIDDisConnect(h), 0u);
}

TEST_P(DevApiOtp, AHundredAccounts) {
    const uint32_t h = Open();
    RunHundredAccounts(h, Key("k"));
    EXPECT_EQ(FidoHIDDisConnect(h), 0u);
}

TEST_P(DevApiOtp, HotpSlot) {
    const uint32_t h = Open();
    RunHotpScenario(h, Key("k"));
    EXPECT_EQ(FidoHIDDisConnect(h), 0u);
}

TEST_P(DevApiOtp, InterfacesAndOptions) {
    const uint32_t h = Open();
    RunSettingsScenario(h, Key("k"), true);
    EXPECT_EQ(FidoHIDDisConnect(h), 0u);
}

INSTANTIATE_TEST_SUITE_P(Hid, DevApiOtp, ::testing::Values("fido21", "feature21"),
                         [](const auto& info) { return std::string(info.param); });

}  // namespace
