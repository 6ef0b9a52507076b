// python-fido2 drives the simulated key as a card through a private pcscd
// and vpcd: PIN (both protocols), credential management and configuration
// over ISO 7816, a transport that is not ours.
#include <gtest/gtest.h>

#include "LongPasskeys.h"
#include "PcscFixture.h"
#include "SimKeyFixture.h"
#include "device/DevApi.h"
#include "device/DevHandleMap.h"
#include "runtime/crypto/TinyEcc.h"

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

TEST_F(InteropPcsc, ClientPinOnBothProtocolsAndReset) {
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
    // Over NFC the tap that brought the card is the touch, and each power-up
    // (the reader powers the card for the host) opens the window anew: a
    // window of nothing is always missed.
    using std::chrono::milliseconds;
    sim->Key("c")->WithState([](keysim::KeyState& k) { k.fido.resetWindow = milliseconds(0); });
    r = Python(1, {"reset"});
    EXPECT_EQ(r[0], "ctap 0x30") << output;
    sim->Key("c")->WithState([](keysim::KeyState& k) { k.fido.resetWindow = milliseconds(10000); });
    r = Python(1, {"reset", "retries"});
    EXPECT_EQ(r[0], "ok") << output;
    EXPECT_FALSE(State("c").fido.pinSet);
}

TEST_F(InteropPcsc, PasskeysAndConfigurationOverPcsc) {
    InsertCard("c", "fido21");
    sim->Key("c")->WithState([](keysim::KeyState& k) { k.fido.alwaysUv = 0; });
    Results r = Python(2, {"set:1234", "make:1234:example.com:alice", "make:1234:other.org:bob",
                           "meta:1234", "list:1234"});
    EXPECT_EQ(r[0], "ok") << output;
    EXPECT_EQ(r[1].substr(0, 3), "ok ") << output;  // the tap is the touch
    EXPECT_EQ(r[3], "ok 2 48") << output;
    keysim::KeyState s = State("c");
    ASSERT_EQ(s.fido.credentials.size(), 2u);
    const std::string bob = r[2].substr(3, s.fido.credentials[1].id.size() * 2);
    EXPECT_EQ(r[4].substr(0, 5), "ok 2 ") << output;
    EXPECT_NE(r[4].find("other.org/bob/Bob/" + bob), std::string::npos) << output;
    r = Python(1, {"delete:1234:" + bob, "meta:1234", "alwaysuv:1234", "minpin:1234:5"});
    EXPECT_EQ(r[0], "ok") << output;
    EXPECT_EQ(r[1], "ok 1 49") << output;
    EXPECT_EQ(r[2], "ok") << output;
    EXPECT_EQ(r[3], "ok") << output;
    s = State("c");
    EXPECT_EQ(s.fido.credentials.size(), 1u);
    EXPECT_EQ(s.fido.alwaysUv, 1);
    EXPECT_EQ(s.fido.minPinLength, 5u);
    EXPECT_TRUE(s.fido.forcePinChange);
}

// A passkey whose texts do not fit a record, made by python-fido2 beside two
// others, hides neither of them from the reader manager.
TEST_F(InteropPcsc, ALongPasskeyIsListedBesideTheOthers) {
    ASSERT_EQ(TinyEccInit(), 0u);
    InsertCard("c", "fido21");
    // A card without the maker's APDUs: the reader manager serves it.
    sim->Key("c")->WithState([](keysim::KeyState& k) { k.model.info.vendorConfig = false; });
    Results actions = {"set:1234"};
    for (const std::string& a : LongPasskeyActions()) actions.push_back(a);
    const Results made = Python(2, actions);
    for (const std::string& m : made) ASSERT_EQ(m.substr(0, 2), "ok") << output;
    ASSERT_EQ(State("c").fido.credentials.size(), 3u);

    uint32_t h = 0;
    ASSERT_EQ(FidoHIDConnect(reader.c_str(), &h), 0u);
    ASSERT_EQ(DevHandleMap::Instance().Find(h)->manager->GetDevManagerType(), DEV_TYPE_READER);
    ExpectLongPasskeyListedBesideTheOthers(h);
    EXPECT_EQ(FidoHIDDisConnect(h), 0u);
    EXPECT_EQ(State("c").fido.credentials.size(), 2u);
}

}  // namespace
