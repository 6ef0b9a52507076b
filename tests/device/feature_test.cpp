// The feature-report transport against the simulated key's feature front.
#include <atomic>
#include <thread>

#include "FeatureEngine.h"
#include "SimFixture.h"
#include "device/DevConvert.h"
#include "runtime/KaWinError.h"

namespace {

// The command the simulated key holds until its button is pressed or a cancel arrives; the touch
// and cancel tests use it to put the key into its waiting state.
const std::vector<uint8_t> kSelectionApdu = {0x80, 0xC5, 0x03, 0x00, 0x01, 0x0B};

class FeatureTest : public SimFixture {
  protected:
    // Plugs a key named "f" of the given model and connects as the GM HID type, then checks that
    // the connect chose the feature-report transport, which every test here needs.
    void Open(const std::string& model = "feature21") {
        std::string path = Plug("f", model);
        ASSERT_EQ(driver.Connect(path.c_str(), &rec, DEV_TYPE_GM_HID), 0u);
        ASSERT_EQ(rec->kind, DEV_KIND_HID_FEATURE);
    }
    // Disconnects only a record that a test connected, and does so before the base fixture's
    // teardown runs.
    void TearDown() override {
        if (rec != nullptr) driver.Disconnect(rec);
        SimFixture::TearDown();
    }
    // Starts at 0xEE so that a GetStatus which writes nothing reads as neither 1 nor 2, the values
    // the tests wait for.
    uint8_t Status() {
        uint8_t status = 0xEE;
        uint32_t len = 0;
        driver.GetStatus(rec, &status, &len);
        return status;
    }
    // Each call returns a fresh copy of the counters, so tests take a copy before the exchange and
    // compare differences.
    keysim::FeatureStats Stats() { return Key("f").Feature(); }

    Driver driver;
    DevRecord* rec = nullptr;
};

TEST_F(FeatureTest, DetectFido21OverFeatureReports) {
    // Each model is paired with the fido21 value the connect must report: feature21 gives 1,
    // feature20 gives 2.
    for (const auto& c : {std::make_pair("feature21", 1u), std::make_pair("feature20", 2u)}) {
        std::string name = std::string("k") + c.first;
        keysim::KeyModel model;
        ASSERT_TRUE(keysim::ModelByName(c.first, &model));
        ASSERT_TRUE(sim->Plug(name, model));
        // The path is built by hand because each key here has its own name and needs its own
        // Driver.
        std::string path = "hid#vid_3a5b&pid_0011&mi_00#sim:" + dir + "/" +
                           keysim::Simulator::SocketName(name, model);
        Driver d;
        DevRecord* r = nullptr;
        ASSERT_EQ(d.Connect(path.c_str(), &r, DEV_TYPE_GM_HID), 0u);
        EXPECT_EQ(r->fido21, c.second) << c.first;
        d.Disconnect(r);
    }
}

TEST_F(FeatureTest, CommandsAreSplitIntoFrames) {
    Open();
    struct {
        size_t size;
        uint64_t frames;
    } cases[] = {{61, 1}, {62, 2}, {122, 2}, {123, 3}};
    for (const auto& c : cases) {
        uint64_t before = Stats().sets;
        std::vector<uint8_t> apdu = ApduOfSize(c.size);
        std::vector<uint8_t> reply;
        ASSERT_EQ(Exchange(driver, rec, apdu, &reply), 0u) << c.size;
        EXPECT_EQ(reply, (std::vector<uint8_t>{0x6D, 0x00})) << c.size;
        // sets counts the set-feature reports the key received, so the difference is the number of
        // frames for this command.
        EXPECT_EQ(Stats().sets - before, c.frames) << c.size;
        EXPECT_EQ(Stats().lastRequest, apdu) << c.size;
    }
}

TEST_F(FeatureTest, ReplyFramesAreJoined) {
    Open();
    std::vector<uint8_t> reply;
    ASSERT_EQ(Exchange(driver, rec, kGetInfoApdu, &reply), 0u);
    keysim::KeyState state;
    keysim::ModelByName("feature21", &state.model);
    // The key's own getInfo with the 90 00 status word that the transport appends.
    std::vector<uint8_t> expected = keysim::CtapGetInfo(state, nullptr, 0).reply;
    expected.push_back(0x90);
    expected.push_back(0x00);
    ASSERT_GT(expected.size(), 122u);  // three frames at least
    EXPECT_EQ(reply, expected);
    // The same reply does not fit a smaller buffer.
    std::vector<uint8_t> small;
    // With room for only 100 bytes the exchange fails and nothing is written to the vector.
    EXPECT_EQ(Exchange(driver, rec, kGetInfoApdu, &small, 100), DEV_ERR_BUFFER_TOO_SMALL);
    EXPECT_TRUE(small.empty());
}

TEST_F(FeatureTest, WaitFramesCarryTheStatus) {
    Open();
    // Working: status 1.
    Key("f").WithFaults([](keysim::Faults& f) {
        f.delay = 1;
        f.delayMs = 600;
    });
    std::vector<uint8_t> reply;
    std::thread work([&] { EXPECT_EQ(Exchange(driver, rec, kGetInfoApdu, &reply), 0u); });
    EXPECT_TRUE(WaitFor([&] { return Status() == 1; }));
    work.join();
    EXPECT_EQ(reply.back(), 0x00);
    // Waiting for a touch: status 2 until the button is pressed.
    std::thread touch([&] { EXPECT_EQ(Exchange(driver, rec, kSelectionApdu, &reply), 0u); });
    // Status is polled only once the key waits for the touch, so a 2 read earlier cannot pass the
    // check.
    ASSERT_TRUE(WaitFor([&] { return Stats().waitingTouch; }));
    EXPECT_TRUE(WaitFor([&] { return Status() == 2; }));
    EXPECT_TRUE(sim->Press("f"));
    touch.join();
    EXPECT_EQ(reply, (std::vector<uint8_t>{0x00, 0x90, 0x00}));
    EXPECT_GE(Stats().waitFrames, 2u);
}

TEST_F(FeatureTest, ResendRequestSendsTheCommandAgain) {
    Open();
    // The key asks once for the command again, so it counts two commands for one exchange.
    Key("f").WithFaults([](keysim::Faults& f) { f.resend = 1; });
    uint64_t before = Stats().commands;
    std::vector<uint8_t> apdu = ApduOfSize(62);
    std::vector<uint8_t> reply;
    ASSERT_EQ(Exchange(driver, rec, apdu, &reply), 0u);
    EXPECT_EQ(reply, (std::vector<uint8_t>{0x6D, 0x00}));
    EXPECT_EQ(Stats().commands - before, 2u);
}

TEST_F(FeatureTest, ResendRequestsAreBounded) {
    Open();
    // The key asks for the command again every time; the transport stops after eleven sendings and
    // returns a time-out.
    Key("f").WithFaults([](keysim::Faults& f) { f.resend = -1; });
    uint64_t before = Stats().commands;
    std::vector<uint8_t> reply;
    EXPECT_EQ(Exchange(driver, rec, ApduOfSize(8), &reply), KA_ERROR_SEM_TIMEOUT);
    EXPECT_TRUE(reply.empty());
    EXPECT_EQ(Stats().commands - before, 11u);  // the first sending and ten more
}

TEST_F(FeatureTest, ReadErrorsAreCountedAndCancelled) {
    Open();
    // A cancel reaches only an operation that waits for the user: one asked
    // for before it began (cancelBefore) is not its own.
    struct {
        int errors;
        bool cancelBefore, cancelDuring;
        uint32_t result;
    } cases[] = {
        {4, false, false, 0},
        {5, false, false, KA_ERROR_SEM_TIMEOUT},
        {1, false, true, DEV_ERR_CARD_SW | 0x6FF8},
        {1, true, false, 0},
    };
    // Four 0xFF bytes form the cancel value passed to SetCancel.
    const uint8_t all[4] = {0xFF, 0xFF, 0xFF, 0xFF};
    // Four read errors are still tolerated, but five end in a time-out. A cancel made inside the
    // user wait maps to status word 6FF8.
    for (const auto& c : cases) {
        Key("f").WithFaults([&](keysim::Faults& f) { f.featureErrors = c.errors; });
        if (c.cancelBefore) driver.SetCancel(rec, all, 4);
        // The scope covers the whole iteration, so a cancel on the next line is counted as this
        // operation's.
        UserWaitScope wait(driver, rec);
        if (c.cancelDuring) driver.SetCancel(rec, all, 4);
        std::vector<uint8_t> reply;
        EXPECT_EQ(Exchange(driver, rec, ApduOfSize(8), &reply), c.result) << c.errors;
        // Drain what the key still holds for an exchange that gave up.
        Key("f").WithFaults([](keysim::Faults& f) { f.featureErrors = 0; });
        // A failed exchange leaves a reply with the key; exchanging once more clears it so the
        // next case starts clean.
        if (c.result != 0) Exchange(driver, rec, ApduOfSize(8), &reply);
    }
}

TEST_F(FeatureTest, ForeignReportsAreSkipped) {
    Open();
    // The first three reports lack the transport's mark and are passed over.
    Key("f").WithFaults([](keysim::Faults& f) { f.badMark = 3; });
    std::vector<uint8_t> reply;
    ASSERT_EQ(Exchange(driver, rec, kGetInfoApdu, &reply), 0u);
    EXPECT_EQ(reply[reply.size() - 2], 0x90);
}

TEST_F(FeatureTest, AKeyThatOnlySendsForeignReportsTimesOut) {
    Open();
    // Shortens the feature time-out so the never-ending foreign reports end the exchange quickly.
    driver.hid()->SetFeatureTimeout(300);
    Key("f").WithFaults([](keysim::Faults& f) { f.badMark = -1; });
    std::vector<uint8_t> reply;
    EXPECT_EQ(Exchange(driver, rec, kGetInfoApdu, &reply), KA_ERROR_SEM_TIMEOUT);
    EXPECT_TRUE(reply.empty());
}

TEST_F(FeatureTest, ReplyMustStartAtSequenceZero) {
    Open();
    Key("f").WithFaults([](keysim::Faults& f) { f.badSeq = 1; });
    std::vector<uint8_t> reply;
    EXPECT_EQ(Exchange(driver, rec, kGetInfoApdu, &reply), DEV_ERR_FRAME);
    EXPECT_TRUE(reply.empty());
}

TEST_F(FeatureTest, CancelApduEndsAWaitingCommand) {
    Open();
    std::vector<uint8_t> reply;
    std::atomic<uint32_t> result{0xDEAD};
    std::thread touch([&] { result = Exchange(driver, rec, kSelectionApdu, &reply); });
    ASSERT_TRUE(WaitFor([&] { return Stats().waitingTouch; }));
    // The cancel ends the exchange successfully, with 6FF8 as its reply's status word, and without
    // any touch.
    EXPECT_EQ(driver.CancelSend(rec, 0), 0u);
    touch.join();
    EXPECT_EQ(result.load(), 0u);
    EXPECT_EQ(StatusWordToResult(reply.data(), static_cast<uint32_t>(reply.size())),
              DEV_ERR_CARD_SW | 0x6FF8);
    EXPECT_EQ(Stats().cancels, 1u);
    EXPECT_EQ(Key("f").Touches(), 0u);
}

}  // namespace
