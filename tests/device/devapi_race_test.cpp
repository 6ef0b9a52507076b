// A disconnect racing calls on the same handle, through the real CTAPHID
// transport against a simulated key. Run under ThreadSanitizer too (see
// tsan-race.sh): no data race and no use after free may show.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "DevApiSim.h"
#include "device/DevApi.h"

namespace {

using DevApiRace = DevApiSimTest;

// The key answers slowly, so a call is surely inside an exchange when the
// disconnect comes; the call finishes, the handle is gone for the next one.
TEST_F(DevApiRace, DisconnectDuringARunningCall) {
    const std::string path = PlugWith("k", "fido21", {"serial=RACE"});
    uint32_t h = 0;
    ASSERT_EQ(FidoHIDConnect(path.c_str(), &h), 0u);
    Key("k").WithFaults([](keysim::Faults& f) {
        f.delay = 1;
        f.delayMs = 300;
    });
    DevInfoBlock info{};
    std::atomic<uint32_t> result{0xDEAD};
    std::thread caller([&] { result = FidoGetDevInfo(h, &info); });
    ASSERT_TRUE(WaitFor([&] { return Key("k").Stats().processing; }));
    EXPECT_EQ(FidoHIDDisConnect(h), 0u);
    DevInfoBlock later{};
    EXPECT_EQ(FidoGetDevInfo(h, &later), DEV_ERR_UNKNOWN_HANDLE);
    caller.join();
    EXPECT_EQ(result.load(), 0u);
    EXPECT_EQ(std::string(info.m_szDevSn, info.m_u4DevSnLen), "RACE");
    EXPECT_EQ(FidoGetDevInfo(h, &later), DEV_ERR_UNKNOWN_HANDLE);
    EXPECT_EQ(FidoHIDDisConnect(h), DEV_ERR_UNKNOWN_HANDLE);
}

// Several threads hammer one handle while another disconnects it: every
// call ends with 0 or 1, and after the disconnect only 1 comes back.
TEST_F(DevApiRace, ManyCallersAndOneDisconnect) {
    const std::string path = PlugWith("k", "fido21");
    uint32_t h = 0;
    ASSERT_EQ(FidoHIDConnect(path.c_str(), &h), 0u);
    std::atomic<bool> gone{false};
    std::atomic<int> calls{0}, badResults{0}, answeredAfterGone{0};
    std::vector<std::thread> callers;
    for (int t = 0; t < 4; ++t) {
        callers.emplace_back([&, t] {
            for (int i = 0; i < 200; ++i) {
                const bool wasGone = gone.load();
                uint32_t r;
                if (t % 2 == 0) {
                    DevInfoBlock info{};
                    r = FidoGetDevInfo(h, &info);
                } else {
                    uint32_t present = 0;
                    r = FidoHIDCheckState(h, &present);
                    if (r == 0 && present == 0) r = DEV_ERR_UNKNOWN_HANDLE;
                }
                ++calls;
                if (r != 0 && r != DEV_ERR_UNKNOWN_HANDLE) ++badResults;
                if (wasGone && r != DEV_ERR_UNKNOWN_HANDLE) ++answeredAfterGone;
                if (r == DEV_ERR_UNKNOWN_HANDLE) break;
            }
        });
    }
    ASSERT_TRUE(WaitFor([&] { return calls.load() >= 8; }));
    EXPECT_EQ(FidoHIDDisConnect(h), 0u);
    gone = true;
    for (auto& t : callers) t.join();
    EXPECT_EQ(badResults.load(), 0);
    EXPECT_EQ(answeredAfterGone.load(), 0);
}

}  // namespace
