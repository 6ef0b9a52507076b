// python-fido2 drives the simulated key as a card through a private pcscd
// and vpcd: PIN (both protocols), credential management and configuration
// over ISO 7816, a transport that is not ours.
#include <gtest/gtest.h>

#include "PcscFixture.h"
#include "SimKeyFixture.h"

namespace {

using Results = std::vector<std::string>;

class InteropPcsc : public PcscFixture {
  protected:
    Results Python(int protocol, const Results& actions) {
        output.clear();
        return RunPython("pcsc:Brovantix", protocol, actions, &output);
    }
    keysim::KeyState State(const std::string& name) {
        keysim::KeyState copy;
        sim->Key(name)->WithState([&](keysim::KeyState& s) { copy = s; });
        return copy;
    }
    std::string output;
};

TEST_F(InteropPcsc, ClientPinOnBothProtocols) {
    InsertCard("c", "fido21");
    Results r =
        Python(2, {"info", "set:1234", "token:1234", "change:1234:24680", "token:0000", "retries"});
    EXPECT_EQ(r[0].substr(0, 3), "ok ") << output;
    EXPECT_EQ(r[1], "ok") << output;
    EXPECT_EQ(r[2].substr(0, 8), "ok 2 32 ") << output;
    EXPECT_EQ(r[3], "ok") << output;
    EXPECT_EQ(r[4], "ctap 0x31") << output;
    EXPECT_EQ(r[5], "ok 7 0") << output;
    r = Python(1, {"token:24680", "retries"});
    EXPECT_EQ(r[0].substr(0, 8), "ok 1 32 ") << output;
    EXPECT_EQ(r[1], "ok 8 0") << output;
    keysim::KeyState s = State("c");
    EXPECT_TRUE(s.fido.pinSet);
    EXPECT_EQ(s.fido.pinCodePoints, 5u);
    EXPECT_EQ(s.fido.permissions, keysim::PERMISSION_CM);
}

}  // namespace
