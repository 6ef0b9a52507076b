// Commands that wait for the user, through the simulated key's CTAPHID and
// feature-report fronts; the control verbs of the user and the key's
// memory across a replug.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "Control.h"
#include "CtapHidEngine.h"
#include "FeatureEngine.h"
#include "Simulator.h"

namespace {

using namespace keysim;
using Bytes = std::vector<uint8_t>;

// An account that needs the button, and the touch refresh that asks for it.
void AddPressedAccount(KeyState& state) {
    // The account needs the button, so a refresh that includes it has to wait for a press.
    OtpAccount a;
    a.name = "n";
    a.button = 1;
    a.kind = 0;  // counter-based: no time needed
    a.secret = Bytes{'1', '2', '3', '4', '5', '6', '7', '8', '9', '0',
                     '1', '2', '3', '4', '5', '6', '7', '8', '9', '0'};
    state.otp.accounts.push_back(a);
}
// A vendor APDU (INS 0xC5) with 12 data bytes that ends with the one-byte name 'n', naming the
// account above. kFirstCode is the expected reply: a length of 6, six digits, then 0x9000.
const Bytes kTouchRefresh = {0x80, 0xC5, 0x05, 0x00, 0x0C, 0x02, 0,    0,  0,
                             0,    0,    0,    0,    0,    0x00, 0x01, 'n'};
const Bytes kFirstCode = {6, '7', '5', '5', '2', '2', '4', 0x90, 0x00};

class CtapHidWaitTest : public ::testing::Test {
  protected:
    CtapHidWaitTest()
        : apdus(auth), engine(state, auth, apdus, [this](const uint8_t* p, size_t n) {
              sent.emplace_back(p, p + n);
          }) {
        // The state is reloaded from its own model before the account is added.
        state.Load(state.model);
        AddPressedAccount(state);
    }
    void Send(uint32_t cid, uint8_t cmd, const Bytes& data, Clock::time_point t) {
        Bytes p(64, 0);
        for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(cid >> (24 - 8 * i));
        p[4] = cmd;
        p[6] = static_cast<uint8_t>(data.size());
        // The guard keeps memcpy from getting the pointer of an empty vector.
        if (!data.empty()) std::memcpy(p.data() + 7, data.data(), data.size());
        engine.OnPacket(p.data(), p.size(), t);
    }
    uint32_t Init(Clock::time_point t) {
        Send(BROADCAST_CID, HID_INIT, {1, 2, 3, 4, 5, 6, 7, 8}, t);
        const Bytes& r = sent.back();
        // The assigned channel id follows the 8 bytes that open the INIT reply payload.
        return static_cast<uint32_t>(r[15]) << 24 | r[16] << 16 | r[17] << 8 | r[18];
    }
    Bytes Data(const Bytes& packet) {
        // This reads the length from byte 6 alone, so it fits only replies that fit one 64-byte
        // frame.
        return Bytes(packet.begin() + 7, packet.begin() + 7 + packet[6]);
    }

    KeyState state;
    Authenticator auth;
    ApduDispatcher apdus;
    std::vector<Bytes> sent;
    CtapHidEngine engine;
};

TEST_F(CtapHidWaitTest, AVendorCommandWaitsForThePressWithKeepalives) {
    auto t0 = Clock::now();
    uint32_t cid = Init(t0);
    // After the clear, sent[0] is the first thing the engine sends for the vendor command.
    sent.clear();
    Send(cid, HID_VENDOR_APDU, kTouchRefresh, t0);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0][4], HID_KEEPALIVE);
    EXPECT_EQ(sent[0][7], KEEPALIVE_UPNEEDED);
    EXPECT_FALSE(engine.Act(UserAction::FingerGood, t0));  // not a finger's business
    // While the wait lasts, each timer tick repeats the keep-alive.
    engine.OnTimer(t0 + std::chrono::milliseconds(100));
    EXPECT_EQ(sent.back()[4], HID_KEEPALIVE);
    // Press returns true because a command was waiting. The reply goes out under the vendor
    // command and counts one touch.
    EXPECT_TRUE(engine.Press(t0 + std::chrono::milliseconds(150)));
    EXPECT_EQ(sent.back()[4], HID_VENDOR_APDU);
    EXPECT_EQ(Data(sent.back()), kFirstCode);
    EXPECT_EQ(state.touches, 1u);

    // Cancelled, and timed out: the maker's status words.
    Send(cid, HID_VENDOR_APDU, kTouchRefresh, t0);
    Send(cid, HID_CANCEL, {}, t0 + std::chrono::milliseconds(10));
    EXPECT_EQ(Data(sent.back()), (Bytes{0x6F, 0xF8}));
    // A 300 ms timeout from t0 gives a deadline, which the timer at 400 ms passes. The wait then
    // ends with 0x6FF9 and no deadline remains.
    engine.SetTouchTimeout(std::chrono::milliseconds(300));
    Send(cid, HID_VENDOR_APDU, kTouchRefresh, t0);
    ASSERT_TRUE(engine.NextDeadline().has_value());
    engine.OnTimer(t0 + std::chrono::milliseconds(400));
    EXPECT_EQ(Data(sent.back()), (Bytes{0x6F, 0xF9}));
    EXPECT_FALSE(engine.NextDeadline().has_value());
}

// The maker's enrolment: name "a", index 2, no authorisation (no PIN yet).
const Bytes kVendorEnrol = {0x80, 0x57, 0x02, 0x00, 0x1A, 0x00, 0x00, 0x01, 0x02, 'a', 0,
                            0,    0,    0,    0,    0,    0,    0,    0,    0,    0,   0,
                            0,    0,    0,    0x00, 0x96, 0x00, 0x1E, 0x00, 0x1E};

void UseFingerprintModel(KeyState& state) {
    KeyModel model;
    ASSERT_TRUE(ModelByName("fido21-fp", &model));
    // Load takes the model as it stands, so fingerMs must be changed before it.
    model.fingerMs = 100;
    state.Load(model);
}

TEST_F(CtapHidWaitTest, KeepalivesCarryTheEnrolmentProgress) {
    UseFingerprintModel(state);
    auto t0 = Clock::now();
    uint32_t cid = Init(t0);
    sent.clear();
    Send(cid, HID_VENDOR_APDU, kVendorEnrol, t0);
    std::vector<uint8_t> statuses;
    // The loop steps 20 ms at a time and stops once no deadline is left, which means the enrolment
    // has replied, or at 2000 ms.
    for (int ms = 0; ms <= 2000 && engine.NextDeadline(); ms += 20) {
        auto now = t0 + std::chrono::milliseconds(ms);
        // Four good fingers, 300 ms apart, finish the enrolment.
        if (ms == 100 || ms == 400 || ms == 700 || ms == 1000) {
            EXPECT_TRUE(engine.Act(UserAction::FingerGood, now));
        }
        engine.OnTimer(now);
    }
    // Runs of identical keep-alive statuses collapse into one entry, so the check sees only the
    // changes.
    for (const Bytes& p : sent) {
        if (p[4] == HID_KEEPALIVE && (statuses.empty() || statuses.back() != p[7]))
            statuses.push_back(p[7]);
    }
    EXPECT_EQ(statuses, (std::vector<uint8_t>{0xE0, 0x80, 0x04, 0xE0, 0x80, 0x04, 0xE0, 0x80, 0x04,
                                              0xE0, 0x80}));
    EXPECT_EQ(sent.back()[4], HID_VENDOR_APDU);
    EXPECT_EQ(Data(sent.back()), (Bytes{0x90, 0x00}));
    EXPECT_EQ(state.fingerprints.templates.size(), 1u);
}

class FeatureWaitTest : public ::testing::Test {
  protected:
    // engine uses faults and apdus, so both are declared before it.
    FeatureWaitTest() : apdus(auth), engine(state, apdus, faults) {
        state.Load(state.model);
        AddPressedAccount(state);
    }
    void Command(const Bytes& apdu, Clock::time_point t) {
        // Byte 0 is the report id. Byte 1 is 0x21, byte 3 the APDU length, and the APDU starts at
        // byte 4. SetFeature returns 0 when it accepts the report.
        Bytes report(65, 0);
        report[1] = 0x21;
        report[3] = static_cast<uint8_t>(apdu.size());
        std::memcpy(report.data() + 4, apdu.data(), apdu.size());
        ASSERT_EQ(engine.SetFeature(report.data(), report.size(), t), 0u);
    }
    Bytes Poll(Clock::time_point t) {
        Bytes report(65, 0);
        EXPECT_EQ(engine.GetFeature(0, report.data(), report.size(), t), 0u);
        // Byte 0 is dropped, so in frame the status is at [1], the length at [2] and the data from
        // [3].
        return Bytes(report.begin() + 1, report.end());
    }
    KeyState state;
    Faults faults;
    Authenticator auth;
    ApduDispatcher apdus;
    FeatureEngine engine;
};

TEST_F(FeatureWaitTest, WaitFramesCarryTheStatusUntilThePress) {
    auto t0 = Clock::now();
    Command(kTouchRefresh, t0);
    Bytes frame = Poll(t0);
    // 0xC3 marks a frame that is still waiting; frame[3] gives what it waits for.
    EXPECT_EQ(frame[1], 0xC3);
    EXPECT_EQ(frame[3], 2);  // waiting for the button
    EXPECT_TRUE(engine.Press(t0));
    frame = Poll(t0);
    EXPECT_EQ(frame[1], 0x00);
    EXPECT_EQ(Bytes(frame.begin() + 3, frame.begin() + 3 + frame[2]), kFirstCode);

    // The maker's cancel ends the wait: both replies say "cancelled".
    Command(kTouchRefresh, t0);
    EXPECT_EQ(Poll(t0)[1], 0xC3);
    Command({0x80, 0x57, 0x05, 0x00, 0x00}, t0);
    for (int i = 0; i < 2; ++i) {
        frame = Poll(t0);
        EXPECT_EQ(Bytes(frame.begin() + 3, frame.begin() + 3 + frame[2]), (Bytes{0x6F, 0xF8}));
    }
}

TEST_F(FeatureWaitTest, WaitFramesCarryTheEnrolmentProgress) {
    UseFingerprintModel(state);
    auto t0 = Clock::now();
    Command(kVendorEnrol, t0);
    std::vector<uint8_t> statuses;
    Bytes frame;
    // Poll every 50 ms until the frame stops waiting; after the break, frame holds the final
    // reply.
    for (int ms = 0; ms <= 2000; ms += 50) {
        auto now = t0 + std::chrono::milliseconds(ms);
        if (ms == 100 || ms == 400 || ms == 700 || ms == 1000) {
            EXPECT_TRUE(engine.Act(UserAction::FingerGood, now));
        }
        frame = Poll(now);
        if (frame[1] != 0xC3) break;
        if (statuses.empty() || statuses.back() != frame[3]) statuses.push_back(frame[3]);
    }
    // The sequence of changes matches the CTAPHID keep-alives for the same four fingers.
    EXPECT_EQ(statuses, (std::vector<uint8_t>{0xE0, 0x80, 0x04, 0xE0, 0x80, 0x04, 0xE0, 0x80, 0x04,
                                              0xE0, 0x80}));
    EXPECT_EQ(Bytes(frame.begin() + 3, frame.begin() + 3 + frame[2]), (Bytes{0x90, 0x00}));
}

class KeyVerbTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // mkdtemp makes a fresh directory for each test, and key "k" is plugged with a configured
        // HOTP slot.
        char tmpl[] = "/tmp/tw-keysim-verbs-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        sim = std::make_unique<Simulator>(dir);
        ASSERT_EQ(RunControlCommand(*sim, "plug k fido21 hotpConfigured=1 otpCapacity=100"), "ok");
    }
    void TearDown() override {
        // The simulator is destroyed before its directory is removed.
        sim.reset();
        rmdir(dir.c_str());
    }
    std::string Run(const std::string& line) { return RunControlCommand(*sim, line); }
    std::string dir;
    std::unique_ptr<Simulator> sim;
};

TEST_F(KeyVerbTest, AccountsComeInWholeOrNotAtAll) {
    // Values are percent-escaped (%40 and %20) and the secret is given in hex; the dump below
    // shows them decoded.
    EXPECT_EQ(Run("account k name=alice%40example.com issuer=Ex%20Co secret=3132 sha256=1 "
                  "period=60 digits=8 button=1"),
              "ok");
    const char* bad[] = {
        "account k name=x",                       // no secret
        "account k name=x secret=31 digits=3",    // out of range
        "account k name=x secret=3",              // odd hex
        "account k name=x secret=31 period=abc",  // not a number
        "account k name=x secret=31 color=red",   // unknown
        "account k name=x secret=31 name=y",      // twice
        "account k name=%4 secret=31",            // broken escape
        "account k name=x secret=31 totp=1 period=0",
    };
    // Every bad line must be refused. "used":1 in the dump then shows that none of them added an
    // account.
    for (const char* line : bad) EXPECT_EQ(Run(line).compare(0, 5, "error"), 0) << line;
    std::string dump = Run("dump");
    EXPECT_NE(dump.find("\"capacity\":100,\"used\":1"), std::string::npos) << dump;
    EXPECT_NE(dump.find("\"name\":\"alice@example.com\",\"issuer\":\"Ex Co\""), std::string::npos);
    EXPECT_NE(dump.find("\"algorithm\":\"sha256\",\"period\":60,\"digits\":8,\"button\":true"),
              std::string::npos);
}

TEST_F(KeyVerbTest, FingerAndPressAnswerWhatWaits) {
    EXPECT_EQ(Run("finger k good"), "error nothing waits for a finger");
    EXPECT_EQ(Run("finger k sideways").compare(0, 5, "error"), 0);
    // A press that nothing waits for types the HOTP slot's next code.
    EXPECT_EQ(Run("press k"), "ok");
    EXPECT_NE(Run("dump").find("\"typed\":[{\"code\":\"755224\",\"enter\":true,\"keypad\":false}]"),
              std::string::npos);
}

TEST_F(KeyVerbTest, AReplugKeepsTheMemoryAndRunsTheNewSettings) {
    ASSERT_EQ(Run("account k name=a secret=3132"), "ok");
    // The OTP interface is disabled in the live state only. The next press still types, and the
    // change takes effect on replug.
    sim->Key("k")->WithState([](KeyState& s) { s.interfaces.disabled = IF_OTP; });
    EXPECT_EQ(Run("press k"), "ok");  // still typing
    EXPECT_EQ(Run("replug k"), "ok");
    struct stat st {};
    EXPECT_EQ(stat(sim->Key("k")->socketPath().c_str(), &st), 0);
    std::string dump = Run("dump");
    // The account survives the replug, and the dump reports the disabled interfaces as active.
    EXPECT_NE(dump.find("\"used\":1"), std::string::npos) << dump;
    EXPECT_NE(dump.find("\"activeDisabled\":2"), std::string::npos) << dump;
    // After the replug a press no longer types.
    EXPECT_EQ(Run("press k"), "error nothing waits for a touch");
    EXPECT_EQ(Run("replug nobody").compare(0, 5, "error"), 0);
}

}  // namespace
