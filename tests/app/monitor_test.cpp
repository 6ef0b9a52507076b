// The device threads against simulated keys through the real device API:
// arrival and removal, the one-key warning, refused interfaces, presence
// failures, the PIN limits of each key, shutdown, and the log they leave.
// Free of Qt, so that it runs under ThreadSanitizer too.
#include <gtest/gtest.h>

#include <thread>

#include "Control.h"
#include "DevApiSim.h"
#include "MonitorSupport.h"
#include "app/monitor/ProcessGlobals.h"

namespace {

using namespace std::chrono_literals;

// A key with two interfaces: FIDO (CTAPHID) on interface 1, the keyboard
// and OTP functions (feature reports) on interface 0.
const std::vector<std::string> kFidoSide = {"pid=0xFC01", "iface=1", "serial=TWO-SIDED"};
const std::vector<std::string> kOtpSide = {"pid=0xFC01", "iface=0", "serial=TWO-SIDED"};

class Monitor : public DevApiSimTest {
  protected:
    void TearDown() override {
        monitor.reset();
        DevApiSimTest::TearDown();
    }
    void Start(DeviceMonitor::Periods periods = DeviceMonitor::Periods()) {
        const ScopedDeviceApi counted(api.Table());
        monitor = std::make_unique<DeviceMonitor>(&sink, periods);
        monitor->Start();
    }
    bool ArrivedCount(size_t n, int ms = 5000) {
        return WaitUntil([&] { return sink.Arrivals().size() >= n; }, ms);
    }
    static bool WaitUntil(const std::function<bool()>& pred, int ms = 5000) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (!pred()) {
            if (std::chrono::steady_clock::now() > end) return false;
            std::this_thread::sleep_for(5ms);
        }
        return true;
    }
    std::string Ctl(const std::string& line) { return keysim::RunControlCommand(*sim, line); }

    RecordingSink sink;
    CountingApi api;
    std::unique_ptr<DeviceMonitor> monitor;
};

TEST_F(Monitor, ArrivalCarriesTheKeyAndRemovalClosesItsHandleOnce) {
    const std::string path =
        PlugWith("k", "fido21", {"pid=0xF801", "serial=SN-42", "minPin=6", "complexPin=1"});
    Start();
    ASSERT_TRUE(ArrivedCount(1));
    const DeviceSnapshot got = sink.Arrivals()[0];
    EXPECT_NE(got.handle, 0u);
    EXPECT_EQ(got.path, path);
    EXPECT_EQ(std::string(got.info.m_szDevSn, got.info.m_u4DevSnLen), "SN-42");
    EXPECT_EQ(got.minPinLen, 6u);
    EXPECT_NE(got.complexPinStatus, 0u);
    EXPECT_EQ(monitor->HeldHandle(), got.handle);

    ASSERT_TRUE(sim->Unplug("k"));
    ASSERT_TRUE(WaitUntil([&] { return sink.removals() == 1; }));
    ASSERT_TRUE(WaitUntil([&] { return api.Disconnects().count(got.handle) == 1; }));
    EXPECT_EQ(monitor->HeldHandle(), 0u);
    EXPECT_EQ(api.Disconnects()[got.handle], (std::vector<uint32_t>{0}));
    EXPECT_EQ(sink.Arrivals().size(), 1u);
}

TEST_F(Monitor, EachKeyBringsItsOwnPinLimitsOrTheDefaults) {
    PlugWith("a", "fido21", {"pid=0xF801", "minPin=8", "complexPin=1"});
    Start();
    ASSERT_TRUE(ArrivedCount(1));
    ASSERT_TRUE(sim->Unplug("a"));
    // A feature-report key has no minimum PIN length to read; a CTAP 2.0 key
    // reports none: both get 4 and rules off, never the previous key's values.
    PlugWith("b", "feature21", {"pid=0xF901"});
    ASSERT_TRUE(ArrivedCount(2));
    ASSERT_TRUE(sim->Unplug("b"));
    PlugWith("c", "fido20", {"pid=0xF801"});
    ASSERT_TRUE(ArrivedCount(3));
    ASSERT_TRUE(sim->Unplug("c"));
    // A key asking for more than the longest PIN (63) is held to that, not
    // given the default.
    PlugWith("d", "fido21", {"pid=0xF801", "minPin=70"});
    ASSERT_TRUE(ArrivedCount(4));
    const auto arrivals = sink.Arrivals();
    EXPECT_EQ(arrivals[0].minPinLen, 8u);
    EXPECT_NE(arrivals[0].complexPinStatus, 0u);
    for (size_t i : {1, 2}) {
        EXPECT_EQ(arrivals[i].minPinLen, 4u) << i;
        EXPECT_EQ(arrivals[i].complexPinStatus, 0u) << i;
    }
    EXPECT_EQ(arrivals[3].minPinLen, 63u);
    EXPECT_EQ(sink.removals(), 3);
}

TEST_F(Monitor, TwoKeysWarnOnceAndAThirdWarnsAgain) {
    PlugWith("a", "fido21", {"pid=0xF801", "iface=1"});
    PlugWith("b", "fido21", {"pid=0xF802", "iface=1"});
    Start();
    ASSERT_TRUE(ArrivedCount(1));
    ASSERT_TRUE(WaitUntil([&] { return sink.warnings() == 1; }));
    std::this_thread::sleep_for(700ms);  // several passes over the same list
    EXPECT_EQ(sink.warnings(), 1);
    PlugWith("c", "fido21", {"pid=0xF803", "iface=1"});
    ASSERT_TRUE(WaitUntil([&] { return sink.warnings() == 2; }));
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(sink.warnings(), 2);
    EXPECT_EQ(sink.Arrivals().size(), 1u);  // one key connected all along
}

TEST_F(Monitor, ARefusedFidoInterfaceLeavesTheOtherInterfaceInUseWithoutRetrying) {
    const std::string fido = PlugWith("f", "fido21", kFidoSide);
    const std::string otp = PlugWith("o", "feature21", kOtpSide);
    ASSERT_EQ(Ctl("deny f"), "ok");
    Start();
    ASSERT_TRUE(ArrivedCount(1));
    const DeviceSnapshot got = sink.Arrivals()[0];
    EXPECT_EQ(got.path, otp);
    EXPECT_EQ(got.info.m_u1FidoEnabled, 0);  // FIDO cannot be reached
    EXPECT_EQ(got.info.m_u1OtpEnabled, 1);
    EXPECT_TRUE(monitor->NoAdmin());
    std::this_thread::sleep_for(1000ms);
    EXPECT_EQ(sink.denials(), 1);
    EXPECT_EQ(api.ConnectsOf(fido), 1);
    EXPECT_EQ(sink.Arrivals().size(), 1u);
}

TEST_F(Monitor, TwoRefusingInterfacesAreBothIgnoredNotTriedInTurn) {
    const std::string fido = PlugWith("f", "fido21", kFidoSide);
    const std::string otp = PlugWith("o", "feature21", kOtpSide);
    ASSERT_EQ(Ctl("deny f"), "ok");
    ASSERT_EQ(Ctl("deny o"), "ok");
    Start();
    ASSERT_TRUE(WaitUntil([&] { return monitor->IgnoredCount() == 2; }));
    std::this_thread::sleep_for(1500ms);
    EXPECT_LE(api.ConnectsOf(fido), 2);
    EXPECT_LE(api.ConnectsOf(otp), 2);
    EXPECT_EQ(sink.denials(), 1);  // the notice is about the FIDO interface, once
    EXPECT_TRUE(sink.Arrivals().empty());

    // A refusing path that leaves the list is forgotten; allowed again, it connects.
    ASSERT_TRUE(sim->Unplug("o"));
    ASSERT_TRUE(WaitUntil([&] { return monitor->IgnoredCount() == 1; }));
    ASSERT_EQ(Ctl("deny f off"), "ok");
    EXPECT_EQ(monitor->IgnoredCount(), 1u);  // still listed: still ignored
}

TEST_F(Monitor, PresenceNeedsThreeFailedChecksInARow) {
    PlugWith("k", "fido21", {"pid=0xF801"});
    Start();
    ASSERT_TRUE(ArrivedCount(1));
    api.presenceFailures = 2;
    ASSERT_TRUE(WaitUntil([&] { return api.presenceFailures == 0; }));
    std::this_thread::sleep_for(800ms);
    EXPECT_EQ(sink.removals(), 0);
    api.presenceFailures = 3;
    ASSERT_TRUE(WaitUntil([&] { return sink.removals() == 1; }));
    // The key is still there: it is found and read again.
    ASSERT_TRUE(ArrivedCount(2));
    const auto closes = api.Disconnects();
    EXPECT_EQ(closes.at(sink.Arrivals()[0].handle), (std::vector<uint32_t>{0}));
}

// What the page tests lean on when another host stack drives the key: while
// the test holds the device API, the threads wait at their next call, so a
// key pulled meanwhile is noticed only once it is let go.
TEST_F(Monitor, HeldThreadsNoticeAPulledKeyOnlyOnceLetGo) {
    PlugWith("k", "fido21", {"pid=0xF801"});
    Start();
    ASSERT_TRUE(ArrivedCount(1));
    {
        const auto held = api.HoldDeviceThreads();
        ASSERT_TRUE(sim->Unplug("k"));
        // Longer than several presence checks.
        std::this_thread::sleep_for(1500ms);
        EXPECT_EQ(sink.removals(), 0);
    }
    EXPECT_TRUE(WaitUntil([&] { return sink.removals() == 1; }));
}

TEST_F(Monitor, QuittingWhileConnectedLeavesOneCloseToTheOwner) {
    PlugWith("k", "fido21", {"pid=0xF801"});
    Start();
    ASSERT_TRUE(ArrivedCount(1));
    const uint32_t handle = sink.Arrivals()[0].handle;
    monitor->RequestQuit();
    ASSERT_TRUE(WaitUntil([&] { return monitor->Finished(); }, 2000));  // sleeps end at once
    monitor->Join();
    EXPECT_TRUE(api.Disconnects().empty());
    monitor->CloseDevice();
    monitor->CloseDevice();
    monitor.reset();
    EXPECT_EQ(api.Disconnects(), (std::map<uint32_t, std::vector<uint32_t>>{{handle, {0}}}));
    EXPECT_EQ(sink.removals(), 0);
}

TEST_F(Monitor, ARepeatingConnectFailureIsLoggedFirstThenEveryFiftieth) {
    const std::string path = PlugWith("k", "fido21", {"pid=0xF801"});
    CapturingLogger log;
    api.connectFailure = 31;
    DeviceMonitor::Periods fast;
    fast.connectRetry = 1;
    Start(fast);
    ASSERT_TRUE(WaitUntil([&] { return api.ConnectsOf(path) >= 120; }, 20000));
    monitor->RequestQuit();
    monitor->Join();
    const int attempts = api.ConnectsOf(path);
    EXPECT_EQ(log.Count("TokenWardenDlg", "FidoHIDConnect error: 0000001F"), (attempts + 49) / 50);
}

}  // namespace
