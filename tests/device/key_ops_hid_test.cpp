// The key operations through each HID manager and its real transport
// against the simulated key: the CTAPHID manager (CTAP 2.1 and 2.0 keys)
// and the maker's manager over feature reports; and the log ring, read as
// any local user reads it, while they run.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include "DevApiSim.h"
#include "FeatureEngine.h"
#include "KeyOps.h"
#include "RingCapture.h"
#include "UserWait.h"
#include "device/managers/GmDevManager.h"
#include "runtime/crypto/TinyEcc.h"

namespace {

struct Model {
    const char* name;
    uint8_t type;
};

void PrintTo(const Model& m, std::ostream* os) {
    *os << m.name;
}

class KeyOpsHid : public DevApiSimTest,
                  public KeyUnderTest,
                  public ::testing::WithParamInterface<Model> {
  protected:
    void SetUp() override {
        DevApiSimTest::SetUp();
        ASSERT_EQ(TinyEccInit(), 0u);
    }
    void TearDown() override {
        if (m_handle != 0) FidoHIDDisConnect(m_handle);
        DevApiSimTest::TearDown();
    }
    // Plugs the parameter's model with the settings and opens it.
    void Open(const std::vector<std::string>& settings = {}) {
        m_path = PlugWith("k", GetParam().name, settings);
        ASSERT_EQ(FidoHIDConnect(m_path.c_str(), &m_handle), 0u);
        ASSERT_EQ(Type(), GetParam().type);
    }

    uint32_t Handle() override { return m_handle; }
    using DevApiSimTest::Key;
    using KeyUnderTest::Key;
    keysim::Simulator& Sim() override { return *sim; }
    std::string KeyName() override { return "k"; }
    void Replug() override {
        FidoHIDDisConnect(m_handle);
        std::string error;
        ASSERT_TRUE(Key().Replug(&error)) << error;
        ASSERT_EQ(FidoHIDConnect(m_path.c_str(), &m_handle), 0u);
    }

    std::string m_path;
    uint32_t m_handle = 0;
};

TEST_P(KeyOpsHid, NoSecretReachesTheLogRing) {
    RingCapture ring(GetParam().name);
    ASSERT_TRUE(ring.Ok());
    Open({"fpEnrolled=1", "item07Secret=open%20sesame"});
    const std::vector<std::string> secrets = RunEveryOperation(*this, true);
    CheckLogKeepsSecrets(ring.Text(), secrets);
}

TEST_P(KeyOpsHid, Credentials) {
    Open({"pinSet=1", "capacity=60"});
    CheckCredentials(*this);
}

TEST_P(KeyOpsHid, Configuration) {
    Open({"pinSet=1", "capacity=60", "alwaysUv=0", "item07Secret=open%20sesame"});
    CheckConfig(*this);
}

TEST_P(KeyOpsHid, PinOperations) {
    Open();
    CheckPinOperations(*this);
}

TEST_P(KeyOpsHid, Reset) {
    Open({"pinSet=1"});
    CheckReset(*this, true);
}

TEST_P(KeyOpsHid, ACancelWithNothingRunningLeavesTheNextResetToThePress) {
    Open({"pinSet=1"});
    const uint32_t h = Handle();
    // The user closed a dialog just as its operation ended: nothing runs.
    EXPECT_EQ(FidoCancel(h, 2), 0u);
    // The feature-report transport looks at the cancel when a poll fails.
    Key().WithFaults([](keysim::Faults& f) { f.featureErrors = 1; });
    const bool feature = Type() == DEV_TYPE_GM_HID;
    auto waiting = [&] {
        return feature ? Key().Feature().waitingTouch : Key().Stats().waitingTouch;
    };
    // The key tells the host it waits (keep-alives), or the host asks (polls).
    auto signs = [&] { return feature ? Key().Feature().gets : Key().Stats().keepalives; };
    std::future<uint32_t> reset = std::async(std::launch::async, [&] { return FidoReset(h); });
    ASSERT_TRUE(WaitFor(waiting));
    const uint64_t before = signs();
    ASSERT_TRUE(WaitFor([&] { return signs() >= before + 3; }));
    // Still waiting for the press: not ended by the old cancel.
    EXPECT_EQ(reset.wait_for(std::chrono::seconds(0)), std::future_status::timeout);
    EXPECT_EQ(Key().Stats().cancels, 0u);
    EXPECT_TRUE(WaitFor([&] { return Key().Press(); }));
    EXPECT_EQ(reset.get(), 0u);
    EXPECT_EQ(JsonValue(Fido(), "pinSet"), "false");
}

TEST_P(KeyOpsHid, AppletReset) {
    Open({"pivKey=000102030405060708090A0B0C0D0E0F1011121314151617"});
    CheckAppletReset(*this);
}

TEST_P(KeyOpsHid, AppletResetRefusedByTheApplet) {
    // The applet keeps its key after its reset: the second authentication
    // fails, and so does the reset; the card OS's mode is left.
    Open({"pivKey=000102030405060708090A0B0C0D0E0F1011121314151617", "pivResetKeepsKey=1"});
    const uint32_t r = Manager().FidoResetApplets(Record());
    EXPECT_EQ(r & 0xFFFF0000u, DEV_ERR_CARD_SW);
    EXPECT_NE(r, DEV_ERR_CARD_SW | 0x9000);
    const std::string all = Key().DumpJson();
    EXPECT_EQ(JsonValue(all.substr(all.find("\"applets\":")), "serviceMode"), "false");
}

TEST_P(KeyOpsHid, UvTokenFromTheFingerprintSensor) {
    Open({"pinSet=1", "fpEnrolled=1"});
    uint8_t token[32] = {};
    uint32_t tokenLen = 0;
    auto uvToken = [&] { return Manager().FidoGetUvPermissionToken(Record(), token, &tokenLen); };
    if (Type() != DEV_TYPE_FIDO) {
        EXPECT_EQ(uvToken(), DEV_ERR_NOT_SUPPORTED);
    } else if (Key().model().fingerprint) {
        // The sensor wants a finger it knows, not a press.
        std::future<uint32_t> result = std::async(std::launch::async, uvToken);
        for (int i = 0; i < 500 && !Key().Act(keysim::UserAction::FingerGood); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_EQ(result.get(), 0u);
        EXPECT_EQ(tokenLen, 32u);
        EXPECT_EQ(JsonInt(Fido(), "permissions"), 0x04);
    } else {
        // The key's own refusal reaches the caller.
        const uint32_t r = uvToken();
        EXPECT_NE(r, 0u);
        EXPECT_LT(r, 0x100u);
        EXPECT_EQ(tokenLen, 0u);
    }
}

INSTANTIATE_TEST_SUITE_P(Models, KeyOpsHid,
                         ::testing::Values(Model{"fido21", DEV_TYPE_FIDO},
                                           Model{"fido21-bio", DEV_TYPE_FIDO},
                                           Model{"fido20", DEV_TYPE_FIDO},
                                           Model{"feature21", DEV_TYPE_GM_HID}),
                         [](const auto& info) {
                             std::string name = info.param.name;
                             for (char& c : name)
                                 if (c == '-') c = '_';
                             return name;
                         });

}  // namespace

namespace {

// The maker's manager keeps its UV token routine for the fingerprint
// operations; it is reached here directly.
class GmWithUv : public GmDevManager {
  public:
    GmWithUv() : GmDevManager(DEV_TYPE_GM_HID) {}
    using GmDevManager::HandOutUvToken;
};

class GmUvToken : public DevApiSimTest {};

TEST_F(GmUvToken, TheKeysStatusIsTheResult) {
    ASSERT_EQ(TinyEccInit(), 0u);
    const std::string path =
        PlugWith("k", "feature21", {"pinSet=1", "fingerprint=1", "fpEnrolled=1"});
    GmWithUv gm;
    DevRecord* rec = nullptr;
    ASSERT_EQ(gm.Connect(path.c_str(), &rec, DEV_TYPE_GM_HID), 0u);
    uint8_t token[PIN_TOKEN_MAX] = {};
    uint32_t tokenLen = 0;
    auto uv =
        std::async(std::launch::async, [&] { return gm.HandOutUvToken(rec, token, &tokenLen); });
    ASSERT_TRUE(WaitFor([&] { return Key("k").Act(keysim::UserAction::FingerGood); }));
    EXPECT_EQ(uv.get(), 0u);
    EXPECT_EQ(tokenLen, 32u);
    // Nobody touches the sensor: the key's time-out status.
    Key("k").SetTouchTimeout(std::chrono::milliseconds(200));
    uint8_t none[PIN_TOKEN_MAX] = {};
    uint32_t noneLen = 0;
    EXPECT_EQ(gm.HandOutUvToken(rec, none, &noneLen), 0x2Fu);
    EXPECT_EQ(noneLen, 0u);
    gm.Disconnect(rec);
}

}  // namespace
