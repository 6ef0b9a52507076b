// A key whose lock another process holds: a thread that bounds its waits
// (the program's UI thread) gives up with DEV_ERR_KEY_LOCK_HELD, having sent
// nothing, and a call of several exchanges (a user action of several calls)
// waits once; a thread without a bound (workers, device threads) keeps
// waiting and then works, unless its stop ends the wait, which it does at
// once. Both HID managers: the CTAPHID one locks each exchange, the
// feature-report one holds the lock across a whole operation.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "DevApiSim.h"
#include "FeatureEngine.h"
#include "KeyLockHolder.h"
#include "device/CredentialList.h"
#include "device/DevApi.h"
#include "device/Driver.h"
#include "device/KeyLockWait.h"
#include "device/OtpAccount.h"
#include "runtime/KaCommon.h"

namespace {

// Short: only its running out matters here, never how long it took.
constexpr uint32_t kBoundMs = 50;

struct KeyCall {
    const char* name;
    std::function<uint32_t(uint32_t handle)> call;
};

const std::vector<KeyCall>& KeyCalls() {
    static const std::vector<KeyCall> calls = {
        {"FidoGetDevInfo",
         [](uint32_t h) {
             DevInfoBlock info{};
             return FidoGetDevInfo(h, &info);
         }},
        // A PIN token: several exchanges in one call.
        {"FidoVerifyPin",
         [](uint32_t h) { return FidoVerifyPin(h, "123456", 6, nullptr, nullptr); }},
        {"OTPEnumAccount",
         [](uint32_t h) {
             auto table = std::make_unique<OtpAccountTable>();
             uint32_t count = 0;
             return OTPEnumAccount(h, table.get(), &count);
         }},
        {"OTPGetUsage",
         [](uint32_t h) {
             uint32_t total = 0, used = 0;
             return OTPGetUsage(h, &total, &used);
         }},
    };
    return calls;
}

// Each call's result on a thread of its own with `boundMs`.
std::vector<uint32_t> RunBounded(uint32_t handle, uint32_t boundMs) {
    std::vector<uint32_t> results;
    std::thread([&] {
        const ScopedKeyLockWait bound(boundMs);
        for (const KeyCall& c : KeyCalls()) results.push_back(c.call(handle));
    }).join();
    return results;
}

class KeyLockWaitTest : public DevApiSimTest, public ::testing::WithParamInterface<const char*> {
  protected:
    // What reached the key, by either transport.
    uint64_t Received() { return Key("k").Stats().requests + Key("k").Feature().sets; }
    // The PIN protocol's cryptography.
    void SetUp() override {
        DevApiSimTest::SetUp();
        ASSERT_EQ(KaCommonInit(), 0u);
    }
    void TearDown() override {
        KaCommonFinal();
        DevApiSimTest::TearDown();
    }
};

TEST_P(KeyLockWaitTest, ABoundedCallGivesUpWhileAnotherProcessHoldsTheKeyAndWorksOnceItIsFree) {
    const std::string path = PlugWith("k", GetParam());
    uint32_t h = 0;
    ASSERT_EQ(FidoHIDConnect(path.c_str(), &h), 0u);
    ASSERT_EQ(FidoSetPin(h, "123456", 6), 0u);
    const std::vector<uint32_t> free = RunBounded(h, kBoundMs);
    for (size_t i = 0; i < free.size(); ++i) ASSERT_EQ(free[i], 0u) << KeyCalls()[i].name;

    KeyLockHolder holder;
    ASSERT_TRUE(holder.Hold(path));
    const uint64_t requests = Received();
    const std::vector<uint32_t> held = RunBounded(h, kBoundMs);
    for (size_t i = 0; i < held.size(); ++i)
        EXPECT_EQ(held[i], DEV_ERR_KEY_LOCK_HELD) << KeyCalls()[i].name;
    EXPECT_EQ(Received(), requests);  // nothing reached the key

    // A thread without a bound waits for its turn, however long it takes.
    std::atomic<bool> calling{false};
    std::atomic<bool> returned{false};
    std::atomic<uint32_t> waited{0xDEAD};
    std::thread worker([&] {
        EXPECT_EQ(KeyLockWaitMs(), KA_INFINITE);
        calling = true;
        waited = KeyCalls()[0].call(h);
        returned = true;
    });
    ASSERT_TRUE(WaitFor([&] { return calling.load(); }));
    EXPECT_FALSE(returned.load());  // it cannot have its turn yet
    EXPECT_TRUE(holder.LetGo());    // it held the lock through every call above
    worker.join();
    EXPECT_EQ(waited.load(), 0u);

    const std::vector<uint32_t> after = RunBounded(h, kBoundMs);
    for (size_t i = 0; i < after.size(); ++i) EXPECT_EQ(after[i], 0u) << KeyCalls()[i].name;
    EXPECT_GT(Received(), requests);
    FidoHIDDisConnect(h);
}

INSTANTIATE_TEST_SUITE_P(BothHidManagers, KeyLockWaitTest,
                         ::testing::Values("fido21", "feature21"));

// Within one device-API call, a wait that ran out is not waited again: a
// later exchange of the same call gives up at once, even on a lock that is
// free by then. Outside a call each wait stands alone.
TEST(KeyLockWaitAlone, AWaitThatRanOutCountsForTheRestOfItsCall) {
    const std::string path = "sim:key-lock-wait-test-" + std::to_string(getpid());
    KaHandle lock = nullptr;
    ASSERT_EQ(KaCreateMutexByFullName(Driver::LockName(path.c_str()).c_str(), nullptr, &lock), 0u);
    const ScopedKeyLockWait bound(kBoundMs);
    {
        KeyLockHolder holder;
        ASSERT_TRUE(holder.Hold(path));
        const KeyLockCall call;
        EXPECT_EQ(AcquireKeyLock(lock), DEV_ERR_KEY_LOCK_HELD);
        ASSERT_TRUE(holder.LetGo());
        EXPECT_EQ(AcquireKeyLock(lock), DEV_ERR_KEY_LOCK_HELD);  // free now, not waited again
        EXPECT_EQ(call.Result(0), DEV_ERR_KEY_LOCK_HELD);
        {
            const KeyLockCall inner;  // a call inside it belongs to it
            EXPECT_EQ(inner.Result(0), 0u);
        }
        EXPECT_EQ(call.Result(5), DEV_ERR_KEY_LOCK_HELD);
    }
    {
        const KeyLockCall next;  // the next call starts afresh
        ASSERT_EQ(AcquireKeyLock(lock), 0u);
        EXPECT_EQ(KaReleaseMutex(lock), 0u);
        EXPECT_EQ(next.Result(0), 0u);
    }
    {
        KeyLockHolder holder;
        ASSERT_TRUE(holder.Hold(path));
        EXPECT_EQ(AcquireKeyLock(lock), DEV_ERR_KEY_LOCK_HELD);  // outside any call
        ASSERT_TRUE(holder.LetGo());
        ASSERT_EQ(AcquireKeyLock(lock), 0u);
        EXPECT_EQ(KaReleaseMutex(lock), 0u);
    }
    KaCloseHandle(lock);
}

// A lock of this process for a path no key has, which KeyLockHolder can
// take from another process.
class AloneLock {
  public:
    AloneLock() : path("sim:key-lock-wait-test-" + std::to_string(getpid())) {
        EXPECT_EQ(KaCreateMutexByFullName(Driver::LockName(path.c_str()).c_str(), nullptr, &lock),
                  0u);
    }
    ~AloneLock() { KaCloseHandle(lock); }
    const std::string path;
    KaHandle lock = nullptr;
};

// Takes the lock and lets it go at once: 0, or why it was not taken.
uint32_t TakeAndRelease(KaHandle lock) {
    const uint32_t r = AcquireKeyLock(lock);
    if (r == 0) {
        EXPECT_EQ(KaReleaseMutex(lock), 0u);
    }
    return r;
}

// One user action: after one wait has run out, its later calls give up at
// once, even on a lock that is free by then. A click inside it (a dialog's
// button) starts afresh, and what its last wait met counts for the action
// around it; one that waited for nothing leaves it as it was.
TEST(KeyLockWaitAlone, AUserActionWaitsOnceAndAnActionInsideItStartsAfresh) {
    AloneLock alone;
    const ScopedKeyLockWait bound(kBoundMs);
    KeyLockHolder holder;
    ASSERT_TRUE(holder.Hold(alone.path));
    {
        const KeyLockAction action;
        {
            const KeyLockCall first;
            EXPECT_EQ(TakeAndRelease(alone.lock), DEV_ERR_KEY_LOCK_HELD);
            EXPECT_EQ(first.Result(0), DEV_ERR_KEY_LOCK_HELD);
        }
        ASSERT_TRUE(holder.LetGo());
        {
            const KeyLockCall second;  // free now, not waited again
            EXPECT_EQ(TakeAndRelease(alone.lock), DEV_ERR_KEY_LOCK_HELD);
            EXPECT_EQ(second.Result(0), DEV_ERR_KEY_LOCK_HELD);
        }
        EXPECT_TRUE(action.GaveUp());
        {
            const KeyLockAction nothing;  // waits for nothing
        }
        EXPECT_TRUE(action.GaveUp());
        {
            const KeyLockAction click;  // the user tries again
            const KeyLockCall call;
            EXPECT_EQ(TakeAndRelease(alone.lock), 0u);
            EXPECT_EQ(call.Result(0), 0u);
        }
        EXPECT_FALSE(action.GaveUp());  // the key was had since
        const KeyLockCall after;
        EXPECT_EQ(TakeAndRelease(alone.lock), 0u);
    }
    {
        const KeyLockAction action;
        ASSERT_TRUE(holder.Hold(alone.path));
        {
            const KeyLockAction click;
            const KeyLockCall call;
            EXPECT_EQ(TakeAndRelease(alone.lock), DEV_ERR_KEY_LOCK_HELD);
        }
        EXPECT_TRUE(action.GaveUp());
        ASSERT_TRUE(holder.LetGo());
        const KeyLockCall after;  // the action goes by the click's word
        EXPECT_EQ(TakeAndRelease(alone.lock), DEV_ERR_KEY_LOCK_HELD);
    }
    const KeyLockAction next;  // the next action starts afresh
    EXPECT_EQ(TakeAndRelease(alone.lock), 0u);
}

// A wait another process keeps waiting: the thread's stop ends it within a
// moment, with or without a bound, having taken nothing; the thread's notice
// heard that the key was held elsewhere, then that the wait had ended.
class KeyLockStop : public ::testing::TestWithParam<uint32_t> {};

TEST_P(KeyLockStop, EndsTheWaitAtOnce) {
    AloneLock alone;
    KeyLockHolder holder;
    ASSERT_TRUE(holder.Hold(alone.path));
    std::atomic<bool> stop{false};
    std::mutex lock;
    std::vector<bool> told;
    std::atomic<bool> waiting{false};
    uint32_t result = 0xDEAD;
    uint32_t callResult = 0xDEAD;
    std::thread worker([&] {
        const ScopedKeyLockWait bound(GetParam());
        const ScopedKeyLockStop stopped(&stop);
        const ScopedKeyHeldNotice notice([&](bool held) {
            std::lock_guard<std::mutex> guard(lock);
            told.push_back(held);
            if (held) waiting = true;
        });
        const KeyLockCall call;
        result = TakeAndRelease(alone.lock);
        callResult = call.Result(0);
    });
    const auto heard = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!waiting && std::chrono::steady_clock::now() < heard)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_TRUE(waiting.load());
    const auto asked = std::chrono::steady_clock::now();
    stop = true;
    worker.join();
    const auto took = std::chrono::steady_clock::now() - asked;
    // The other process holds the lock for a minute: only the stop ends it.
    EXPECT_LT(took, std::chrono::milliseconds(1500));
    EXPECT_EQ(result, DEV_ERR_STOPPED);
    EXPECT_EQ(callResult, DEV_ERR_STOPPED);
    EXPECT_EQ(told, (std::vector<bool>{true, false}));
    EXPECT_TRUE(holder.LetGo());  // held throughout; nobody took it
}

INSTANTIATE_TEST_SUITE_P(BoundedOrNot, KeyLockStop, ::testing::Values(KA_INFINITE, 30000u),
                         [](const ::testing::TestParamInfo<uint32_t>& info) {
                             return std::string(info.param == KA_INFINITE ? "Unbounded"
                                                                          : "Bounded");
                         });

}  // namespace
