// authenticatorConfig on the simulated key through python-fido2 and
// libfido2: alwaysUv and the minimum PIN length, and what the key then
// tells in getInfo.
#include <gtest/gtest.h>

#include "SimKeyFixture.h"

namespace {

using Results = std::vector<std::string>;

class PythonConfig : public SimKeyFixture, public ::testing::WithParamInterface<int> {};

TEST_P(PythonConfig, ToggleAlwaysUvAndSetMinPinLength) {
    PlugKey("fido21", {"alwaysUv=0"});
    Results r =
        Python(GetParam(), {"alwaysuv:", "info", "set:1234", "alwaysuv:", "alwaysuv:1234",
                            "minpin:1234:6", "info", "minpin:0000:8", "minpin:1234:5", "token:1234",
                            "change:1234:123456", "token:123456", "minpin:123456:6:force", "info"});
    EXPECT_EQ(r[0], "ok") << output;  // no PIN yet: no token needed
    EXPECT_NE(r[1].find("alwaysUv:1,"), std::string::npos) << output;
    EXPECT_NE(r[1].find("makeCredUvNotRqd:0,"), std::string::npos) << output;
    EXPECT_EQ(r[2], "ok") << output;
    EXPECT_EQ(r[3], "ctap 0x36") << output;  // a PIN is set: a token is needed
    EXPECT_EQ(r[4], "ok") << output;
    EXPECT_EQ(r[5], "ok") << output;
    EXPECT_NE(r[6].find("alwaysUv:0,"), std::string::npos) << output;
    EXPECT_NE(r[6].find("min_pin_length=6 force_pin_change=1"), std::string::npos) << output;
    EXPECT_EQ(r[7], "ctap 0x31") << output;
    EXPECT_EQ(r[8], "ctap 0x37") << output;  // the right PIN, but a change is due first
    EXPECT_EQ(r[9], "ctap 0x37") << output;
    EXPECT_EQ(r[10], "ok") << output;
    EXPECT_EQ(r[11].substr(0, 3), "ok ") << output;
    EXPECT_EQ(r[12], "ok") << output;
    EXPECT_NE(r[13].find("min_pin_length=6 force_pin_change=1"), std::string::npos) << output;
    keysim::KeyState s = State();
    EXPECT_EQ(s.fido.alwaysUv, 0);
    EXPECT_EQ(s.fido.minPinLength, 6u);
    EXPECT_TRUE(s.fido.forcePinChange);
}

INSTANTIATE_TEST_SUITE_P(Protocols, PythonConfig, ::testing::Values(1, 2));

using InteropConfig = SimKeyFixture;

TEST_F(InteropConfig, Libfido2TogglesAlwaysUvAndSetsTheMinimum) {
    PlugKey("fido21", {"alwaysUv=0"});
    Results r = Libfido2({"setpin:1234", "alwaysuv:1234", "minpin:1234:8", "minpin:1234:4",
                          "forcechange:1234", "alwaysuv:0000"});
    EXPECT_EQ(r[0], "ok") << output;
    EXPECT_EQ(r[1], "ok") << output;
    EXPECT_EQ(r[2], "ok") << output;
    EXPECT_EQ(r[3], "fido FIDO_ERR_PIN_POLICY_VIOLATION") << output;  // PIN change due
    EXPECT_EQ(r[5], "fido FIDO_ERR_PIN_INVALID") << output;
    keysim::KeyState s = State();
    EXPECT_EQ(s.fido.alwaysUv, 1);
    EXPECT_EQ(s.fido.minPinLength, 8u);
    EXPECT_TRUE(s.fido.forcePinChange);
    r = Libfido2({"changepin:1234:87654321", "minpin:87654321:4", "alwaysuv:87654321"});
    EXPECT_EQ(r[0], "ok") << output;
    EXPECT_EQ(r[1], "fido FIDO_ERR_PIN_POLICY_VIOLATION") << output;  // the minimum only grows
    EXPECT_EQ(r[2], "ok") << output;
    s = State();
    EXPECT_EQ(s.fido.alwaysUv, 0);
    EXPECT_FALSE(s.fido.forcePinChange);
}

}  // namespace
