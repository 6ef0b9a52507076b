// The settings page's pause of the device threads: both acknowledge that
// they stand still, neither enumerates nor checks the key until the pause is
// lifted, and a key pulled meanwhile is noticed afterwards. Free of Qt, so
// that it runs under ThreadSanitizer too.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "DevApiSim.h"
#include "MonitorSupport.h"
#include "app/monitor/ProcessGlobals.h"

namespace {

using namespace std::chrono_literals;

class DevicePause : public DevApiSimTest {
  protected:
    void TearDown() override {
        monitor.reset();
        g_bSettingDevice = 0;
        DevApiSimTest::TearDown();
    }
    void Start() {
        DeviceApiTable table = api.Table();
        auto enumerate = table.EnumDevices;
        table.EnumDevices = [this, enumerate](DevFilterTable f, char* out, uint32_t* len) {
            ++enumerations;
            return enumerate(f, out, len);
        };
        auto check = table.FidoHIDCheckState;
        table.FidoHIDCheckState = [this, check](uint32_t h, uint32_t* present) {
            ++presenceChecks;
            return check(h, present);
        };
        const ScopedDeviceApi counted(std::move(table));
        monitor = std::make_unique<DeviceMonitor>(&sink);
        monitor->Start();
    }
    static bool WaitUntil(const std::function<bool()>& pred, int ms = 5000) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (!pred()) {
            if (std::chrono::steady_clock::now() > end) return false;
            std::this_thread::sleep_for(2ms);
        }
        return true;
    }

    RecordingSink sink;
    CountingApi api;
    std::atomic<int> enumerations{0};
    std::atomic<int> presenceChecks{0};
    std::unique_ptr<DeviceMonitor> monitor;
};

TEST_F(DevicePause, BothThreadsAcknowledgeAndStandStillUntilThePauseIsLifted) {
    PlugWith("k", "fido21", {"pid=0xF801"});
    Start();
    ASSERT_TRUE(WaitUntil([&] { return sink.Arrivals().size() == 1; }));
    ASSERT_TRUE(WaitUntil([&] { return presenceChecks > 0; }));
    EXPECT_FALSE(monitor->IsParked());

    monitor->RequestPause();
    EXPECT_EQ(g_bSettingDevice, 1u);
    // Woken from their sleeps, both acknowledge within the page's limit.
    ASSERT_TRUE(WaitUntil([&] { return monitor->IsParked(); }, 2000));
    const int enumerated = enumerations;
    const int checked = presenceChecks;
    // Longer than a pass of either thread: neither touches the key, and a key
    // pulled meanwhile is not noticed yet.
    ASSERT_TRUE(sim->Unplug("k"));
    std::this_thread::sleep_for(700ms);
    EXPECT_EQ(enumerations, enumerated);
    EXPECT_EQ(presenceChecks, checked);
    EXPECT_EQ(sink.removals(), 0);
    EXPECT_TRUE(monitor->IsParked());

    monitor->ReleasePause();
    EXPECT_EQ(g_bSettingDevice, 0u);
    EXPECT_TRUE(WaitUntil([&] { return sink.removals() == 1; }));
    EXPECT_TRUE(WaitUntil([&] { return !monitor->IsParked(); }));
    EXPECT_TRUE(WaitUntil([&] { return enumerations > enumerated; }));
}

TEST_F(DevicePause, IdleThreadsAcknowledgeTooAndAStoppedMonitorHasNothingToWaitFor) {
    Start();  // no key: the list thread finds nothing, the connect thread idles
    std::this_thread::sleep_for(50ms);
    monitor->RequestPause();
    EXPECT_TRUE(WaitUntil([&] { return monitor->IsParked(); }, 2000));
    monitor->ReleasePause();
    EXPECT_TRUE(WaitUntil([&] { return !monitor->IsParked(); }));
    monitor->RequestQuit();
    monitor->Join();
    EXPECT_TRUE(monitor->IsParked());
}

}  // namespace
