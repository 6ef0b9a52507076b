// Our device layer beside another host on one simulated key, as when a
// browser signs in while the program is open.
//
// A passkey listing: python-fido2 takes PIN tokens over the key's socket
// while ours lists the passkeys again and again. Each token the other host
// takes makes ours stale, so some of our listings meet a refusal part-way;
// every one of them either fails or holds every passkey the key has.
//
// Calls beside another host's traffic: every open handle receives every
// report of the key, the other host's too. Our calls end in their own time
// plus the other host's exchanges, whether our handle sat idle through a
// burst of them or the other host keeps the key busy meanwhile, and none
// times out while the key answers.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <thread>

#include "Control.h"
#include "InteropRun.h"
#include "OurKeyFixture.h"
#include "device/CredentialList.h"
#include "device/DevInfoBlock.h"

namespace {

constexpr uint32_t kPasskeys = 5;
constexpr uint32_t kNotAllowed = 0x30;
constexpr uint32_t kPinAuthInvalid = 0x33;
constexpr uint32_t kTokenRequired = 0x36;

class SharedKeyListing : public OurKeyFixture, public ::testing::WithParamInterface<const char*> {};

TEST_P(SharedKeyListing, IsNeverShortAndCalledComplete) {
    PlugKey(GetParam(), {"pin=1234"});
    // Two relying parties with two each, and one with one: both the RP and
    // the credential steps, begin and next, are met by the other host.
    ASSERT_EQ(keysim::RunControlCommand(*sim, "seed k rp=pair.example rps=2 count=2"), "ok");
    ASSERT_EQ(keysim::RunControlCommand(*sim, "seed k rp=solo.example"), "ok");
    ASSERT_NO_FATAL_FAILURE(Connect());
    auto list = std::make_unique<CredentialList>();
    std::memset(list.get(), 0, sizeof(*list));
    ASSERT_EQ(FidoEnumCredentials(handle, "1234", 4, list.get()), 0u);
    ASSERT_EQ(list->count, kPasskeys);
    const int retries = State().fido.pinRetries;

    // The other host: dozens of tokens, a short pause between them.
    std::vector<std::string> actions;
    for (int i = 0; i < 60; ++i) {
        actions.push_back("token:1234");
        actions.push_back("pause:40");
    }
    std::atomic<bool> done{false};
    std::vector<std::string> theirs;
    std::string theirOutput;
    std::thread other([&] {
        theirs = RunPython(socket, 0, actions, &theirOutput);
        done = true;
    });
    std::map<uint32_t, int> results;  // result -> listings
    int shortCount = 0;
    std::ostringstream shortOnes;
    while (!done) {
        std::memset(list.get(), 0, sizeof(*list));
        const uint32_t r = FidoEnumCredentials(handle, "1234", 4, list.get());
        ++results[r];
        if (r == 0 && list->count != kPasskeys) {
            ++shortCount;
            shortOnes << " " << list->count;
        }
    }
    other.join();

    int tokens = 0;
    for (size_t i = 0; i < theirs.size(); i += 2) tokens += theirs[i].rfind("ok ", 0) == 0;
    std::ostringstream tally;
    for (const auto& [r, n] : results) tally << " 0x" << std::hex << r << std::dec << ":" << n;
    SCOPED_TRACE("listings by result:" + tally.str());
    // The other host did take its tokens, and some of them met a listing.
    EXPECT_GE(tokens, 50) << theirOutput;
    EXPECT_GE(results[kPinAuthInvalid] + results[kTokenRequired], 1);
    EXPECT_GE(results[0], 1);
    // A listing fails only for the other host: our token taken from us, or
    // the key's enumeration lost to a command between two of ours.
    for (const auto& [r, n] : results)
        EXPECT_TRUE(r == 0 || r == kNotAllowed || r == kPinAuthInvalid || r == kTokenRequired)
            << std::hex << r;
    // No listing called complete is short.
    EXPECT_EQ(shortCount, 0) << "counts of the short ones:" << shortOnes.str();
    // The PIN was never taken for a wrong one.
    EXPECT_EQ(State().fido.pinRetries, retries);
}

INSTANTIATE_TEST_SUITE_P(Models, SharedKeyListing, ::testing::Values("fido21", "fido20"));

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

class SharedKeyCalls : public OurKeyFixture, public ::testing::WithParamInterface<OtherHost> {};

TEST_P(SharedKeyCalls, EndInTheirOwnTimeBesideAnotherHost) {
    const OtherHost& other = GetParam();
    PlugKey("fido21", {"pin=1234"});
    ASSERT_NO_FATAL_FAILURE(Connect());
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
