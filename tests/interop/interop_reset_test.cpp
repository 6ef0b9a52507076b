// authenticatorReset on the simulated key through python-fido2 and libfido2:
// touched, not touched, too late.
#include <gtest/gtest.h>

#include "SimKeyFixture.h"

namespace {

using InteropReset = SimKeyFixture;
using std::chrono::milliseconds;

TEST_F(InteropReset, TouchedUntouchedAndTooLate) {
    PlugKey("fido21", {"pin=1234", "minPin=6"});
    Key().SetTouchTimeout(milliseconds(300));
    auto r = Python(0, {"reset"});
    EXPECT_EQ(r[0], "ctap 0x2f") << output;  // nobody touched it
    EXPECT_TRUE(State().fido.pinSet);
    {
        Presser presser(Key());
        r = Python(0, {"reset", "info"});
    }
    EXPECT_EQ(r[0], "ok") << output;
    EXPECT_NE(r[1].find("clientPin:0"), std::string::npos) << output;
    EXPECT_NE(r[1].find("min_pin_length=6"), std::string::npos) << output;  // the model's
    EXPECT_FALSE(State().fido.pinSet);
    EXPECT_EQ(State().touches, 1u);

    // libfido2, with a PIN set again: erased once touched, refused too late.
    r = Libfido2({"setpin:123456"});
    ASSERT_EQ(r[0], "ok") << output;
    {
        Presser presser(Key());
        r = Libfido2({"reset"});
    }
    EXPECT_EQ(r[0], "ok") << output;
    EXPECT_FALSE(State().fido.pinSet);
    Key().WithState([](keysim::KeyState& s) { s.fido.powerUp -= milliseconds(10001); });
    r = Libfido2({"setpin:123456", "reset"});
    EXPECT_EQ(r[1], "fido FIDO_ERR_NOT_ALLOWED") << output;
    EXPECT_TRUE(State().fido.pinSet);
    // Plugged again, the window opens again.
    std::string error;
    ASSERT_TRUE(Key().Replug(&error)) << error;
    {
        Presser presser(Key());
        r = Libfido2({"reset"});
    }
    EXPECT_EQ(r[0], "ok") << output;
    EXPECT_FALSE(State().fido.pinSet);
}

}  // namespace
