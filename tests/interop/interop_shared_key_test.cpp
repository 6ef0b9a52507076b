// Our device layer beside another host on one simulated key, as when a
// browser signs in while the program is open.
//
// Calls beside another host's traffic: every open handle receives every
// report of the key, the other host's too. Our calls end in their own time
// plus the other host's exchanges, whether our handle sat idle through a
// burst of them or the other host keeps the key busy meanwhile, and none
// times out while the key answers.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>

#include "InteropRun.h"
#include "SimKeyFixture.h"
#include "device/DevApi.h"
#include "device/DevInfoBlock.h"
#include "device/hid/HidPath.h"
#include "runtime/KaCommon.h"

namespace {

// Our device API on key "k", and the other hosts beside it.
class SharedKey : public SimKeyFixture {
  protected:
    void SetUp() override {
        SimKeyFixture::SetUp();
        ASSERT_EQ(KaCommonInit(), 0u);
    }
    void TearDown() override {
        if (handle != 0) FidoHIDDisConnect(handle);
        KaCommonFinal();
        SimKeyFixture::TearDown();
    }
    std::string Path() {
        const keysim::KeyModel& m = Key().model();
        return hid::HidBuildPath(m.vid, m.pid, m.iface, "sim:" + socket);
    }
    void Open() { ASSERT_EQ(FidoHIDConnect(Path().c_str(), &handle), 0u); }
    uint32_t handle = 0;
};

// A call of ours never waits on the other host's traffic beyond its own
// exchanges: generous, with every core busy under the sanitizers; the old
// transport paused 50 ms for each report of another channel and took 2 to
// 36 s, timing out while the key answered.
constexpr auto kCallBound = std::chrono::milliseconds(1500);

using Clock = std::chrono::steady_clock;

struct TimedCall {
    uint32_t result;
    Clock::duration took;
};

TimedCall TimedDevInfo(uint32_t handle) {
    DevInfoBlock info{};
    const auto start = Clock::now();
    const uint32_t r = FidoGetDevInfo(handle, &info);
    return {r, Clock::now() - start};
}

std::string Ms(Clock::duration d) {
    return std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(d).count()) + " ms";
}

// Another host's work on the key: python-fido2, libfido2 or a second copy
// of our device layer, run to its end; the number of its actions that
// worked, its whole output in *all.
struct OtherHost {
    const char* label;
    // True: our handle stays idle while the other host works, then one
    // call of ours follows. False: ours calls again and again meanwhile.
    bool idleMeanwhile;
    std::function<int(const std::string& socket, const std::string& path, std::string* all)> run;
    int actions;  // how many the other host runs
    // Between two calls of ours. Two copies of the device layer take turns
    // at the key's lock, and one that takes it again at once may keep the
    // other waiting for the lock (not for the key's reports) for long; ours
    // pauses long enough for several calls of the other's to reach our
    // handle meanwhile.
    int pauseMs = 0;
};

int Worked(const std::vector<std::string>& results, const std::string& prefix) {
    int n = 0;
    for (const std::string& r : results) n += r.rfind(prefix, 0) == 0;
    return n;
}

OtherHost Python(const char* label, bool idle, int tokens, int pauseMs) {
    return {label, idle,
            [tokens, pauseMs](const std::string& socket, const std::string&, std::string* all) {
                std::vector<std::string> actions;
                for (int i = 0; i < tokens; ++i) {
                    actions.push_back("token:1234");
                    if (pauseMs != 0) actions.push_back("pause:" + std::to_string(pauseMs));
                }
                return Worked(RunPython(socket, 0, actions, all), "ok");
            },
            tokens * (pauseMs != 0 ? 2 : 1)};
}

OtherHost Libfido2(const char* label, bool idle, int rounds) {
    return {label, idle,
            [rounds](const std::string& socket, const std::string&, std::string* all) {
                const std::vector<std::string> actions(rounds, "meta:1234");
                return Worked(RunLibfido2(socket, actions, all), "ok");
            },
            rounds};
}

// A second copy of the device layer, pausing between its calls: every call
// of it must end in time too.
constexpr int kCopyPauseMs = 20;
constexpr int kOurPauseMs = 150;

OtherHost AnotherCopy(const char* label, bool idle, int calls) {
    return {label, idle,
            [calls](const std::string&, const std::string& path, std::string* all) {
                int status = 0;
                const auto fields =
                    RunReader(std::string(TW_DEVAPI_LOOP) + " '" + path + "' devinfo " +
                                  std::to_string(calls) + " " + std::to_string(kCopyPauseMs),
                              &status, all);
                int good = 0;
                for (const auto& [name, value] : fields) {
                    const long ms = std::strtol(value.c_str() + value.find(' '), nullptr, 10);
                    good += value.rfind("0 ", 0) == 0 && ms < kCallBound.count();
                }
                return good;
            },
            calls, kOurPauseMs};
}

void PrintTo(const OtherHost& c, std::ostream* os) {
    *os << c.label;
}

class SharedKeyCalls : public SharedKey, public ::testing::WithParamInterface<OtherHost> {};

TEST_P(SharedKeyCalls, EndInTheirOwnTimeBesideAnotherHost) {
    const OtherHost& other = GetParam();
    PlugKey("fido21", {"pin=1234"});
    ASSERT_NO_FATAL_FAILURE(Open());
    // Our handle is open and has spoken to the key.
    const TimedCall first = TimedDevInfo(handle);
    ASSERT_EQ(first.result, 0u);
    std::string all;
    int worked = 0;
    std::vector<TimedCall> calls;
    if (other.idleMeanwhile) {
        worked = other.run(socket, Path(), &all);
        calls.push_back(TimedDevInfo(handle));
    } else {
        std::atomic<bool> done{false};
        std::thread host([&] {
            worked = other.run(socket, Path(), &all);
            done = true;
        });
        while (!done) {
            calls.push_back(TimedDevInfo(handle));
            std::this_thread::sleep_for(std::chrono::milliseconds(other.pauseMs));
        }
        host.join();
    }
    EXPECT_EQ(worked, other.actions) << all;
    ASSERT_FALSE(calls.empty());
    for (size_t i = 0; i < calls.size(); ++i) {
        EXPECT_EQ(calls[i].result, 0u) << "call " << i << " of " << calls.size();
        EXPECT_LT(calls[i].took, kCallBound)
            << "call " << i << " of " << calls.size() << " took " << Ms(calls[i].took)
            << " (alone: " << Ms(first.took) << ")";
    }
}

INSTANTIATE_TEST_SUITE_P(Hosts, SharedKeyCalls,
                         ::testing::Values(Python("PythonBurstWhileIdle", true, 20, 0),
                                           Libfido2("Libfido2BurstWhileIdle", true, 20),
                                           Python("PythonBusyUnpaced", false, 40, 0),
                                           Python("PythonBusyPaced", false, 30, 50),
                                           Libfido2("Libfido2BusyUnpaced", false, 30),
                                           AnotherCopy("AnotherCopyIdle", true, 10),
                                           AnotherCopy("AnotherCopyBusy", false, 60)),
                         [](const ::testing::TestParamInfo<OtherHost>& info) {
                             return info.param.label;
                         });

}  // namespace
