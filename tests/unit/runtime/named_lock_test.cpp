// What a named lock leaves behind and how soon it passes on: the last handle
// closed while another thread holds it, a thread that ends holding many
// locks, the hand-off to another process, and bounded waits on a lock
// another process holds.
#include <dirent.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <future>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "forked_child.h"
#include "runtime/KaSync.h"

namespace {

std::string UniqueName(const std::string& base) {
    return base + "-" + std::to_string(getpid()) + "-" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name();
}

int OpenDescriptors() {
    DIR* dir = opendir("/proc/self/fd");
    if (dir == nullptr) return -1;
    int count = 0;
    while (readdir(dir) != nullptr) ++count;
    closedir(dir);
    return count;
}

long long NowNs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<long long>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

// A lock of the test's own opened here, and another process that opens it
// too and runs body(itself, its handle), whose result is its exit code.
// Null when the lock did not open here.
template <typename Body>
KaHandle WithAnotherProcess(const std::string& name, Child& other, Body body) {
    KaHandle lock = nullptr;
    if (KaCreateMutex(nullptr, name.c_str(), nullptr, &lock) != KA_OK) return nullptr;
    other.Start([&](Child& c) {
        alarm(30);  // a hang ends the other process as a signal
        KaHandle mine = nullptr;
        if (KaOpenMutex(nullptr, name.c_str(), &mine) != KA_OK) return 1;
        const int result = body(c, mine);
        KaCloseHandle(mine);
        return result;
    });
    return lock;
}

// How the thread that holds the lock lets go once its last handle is gone.
enum class LetGoBy { ReleaseThroughAHandleOpenedSince, ItsEnd };
const char* NameOf(LetGoBy by) {
    return by == LetGoBy::ItsEnd ? "ItsEnd" : "ReleaseThroughAHandleOpenedSince";
}
void PrintTo(LetGoBy by, std::ostream* out) {
    *out << NameOf(by);
}

class LastHandleClosedWhileHeld : public ::testing::TestWithParam<LetGoBy> {};

TEST_P(LastHandleClosedWhileHeld, LeavesNothingOnceLetGo) {
    const std::string name = UniqueName("closed-while-held");
    {
        // Whatever the first named lock of the process opens for good.
        KaHandle first = nullptr;
        ASSERT_EQ(KaCreateMutex(nullptr, (name + "-first").c_str(), nullptr, &first), KA_OK);
        KaCloseHandle(first);
    }
    const int before = OpenDescriptors();
    KaHandle lock = nullptr;
    ASSERT_EQ(KaCreateMutex(nullptr, name.c_str(), nullptr, &lock), KA_OK);
    std::promise<void> held, closed;
    KaResult release = KA_E_FAIL;
    std::thread holder([&] {
        if (KaWaitObject(lock, 0) != KA_OK) return held.set_value();
        held.set_value();
        closed.get_future().wait();
        if (GetParam() == LetGoBy::ReleaseThroughAHandleOpenedSince) {
            KaHandle again = nullptr;
            if (KaCreateMutex(nullptr, name.c_str(), nullptr, &again) != KA_OK) return;
            release = KaReleaseMutex(again);
            KaCloseHandle(again);
        }
    });
    held.get_future().wait();
    KaCloseHandle(lock);  // the last handle; the other thread still holds it
    KaHandle other = nullptr;
    ASSERT_EQ(KaCreateMutex(nullptr, name.c_str(), nullptr, &other), KA_OK);
    EXPECT_EQ(KaWaitObject(other, 0), KA_E_TIMEOUT) << "still held by the other thread";
    KaCloseHandle(other);
    closed.set_value();
    holder.join();
    if (GetParam() == LetGoBy::ReleaseThroughAHandleOpenedSince) {
        EXPECT_EQ(release, KA_OK);
    }
    EXPECT_EQ(OpenDescriptors(), before) << "the lock's descriptor went with it";
    bool created = false;
    ASSERT_EQ(KaCreateMutex(nullptr, name.c_str(), &created, &lock), KA_OK);
    EXPECT_TRUE(created) << "nobody uses the name any more";
    EXPECT_EQ(KaWaitObject(lock, 0), KA_OK);
    EXPECT_EQ(KaReleaseMutex(lock), KA_OK);
    KaCloseHandle(lock);
}

INSTANTIATE_TEST_SUITE_P(Locks, LastHandleClosedWhileHeld,
                         ::testing::Values(LetGoBy::ReleaseThroughAHandleOpenedSince,
                                           LetGoBy::ItsEnd),
                         [](const ::testing::TestParamInfo<LetGoBy>& info) {
                             return std::string(NameOf(info.param));
                         });

TEST(NamedLocks, AThreadThatEndsHoldingManyLetsEveryOneGo) {
    constexpr int kLocks = 40;
    const std::string base = UniqueName("many");
    std::vector<KaHandle> locks(kLocks, nullptr);
    for (int i = 0; i < kLocks; ++i)
        ASSERT_EQ(KaCreateMutex(nullptr, (base + std::to_string(i)).c_str(), nullptr, &locks[i]),
                  KA_OK);
    std::thread([&] {
        for (KaHandle lock : locks) ASSERT_EQ(KaWaitObject(lock, 0), KA_OK);
        ASSERT_EQ(KaWaitObject(locks[7], 0), KA_OK);  // held twice
        // Some let go and taken again, first, last and in between.
        for (int i : {0, 39, 20, 7, 21}) ASSERT_EQ(KaReleaseMutex(locks[i]), KA_OK);
        for (int i : {20, 0}) ASSERT_EQ(KaWaitObject(locks[i], 0), KA_OK);
    }).join();  // ends holding every one of them
    Child child;
    child.Start([&](Child&) {
        int refused = 0;
        for (int i = 0; i < kLocks; ++i) {
            KaHandle lock = nullptr;
            if (KaOpenMutex(nullptr, (base + std::to_string(i)).c_str(), &lock) != KA_OK)
                return 100;
            if (KaWaitObject(lock, 0) == KA_OK)
                KaReleaseMutex(lock);
            else
                ++refused;
            KaCloseHandle(lock);
        }
        return refused;
    });
    EXPECT_EQ(child.Wait(), 0) << "locks another process could not take";
    for (KaHandle lock : locks) {
        EXPECT_EQ(KaWaitObject(lock, 0), KA_OK) << "another thread takes each";
        KaReleaseMutex(lock);
        KaCloseHandle(lock);
    }
}

TEST(NamedLocks, ALockAnotherProcessLetsGoReachesTheWaiterPromptly) {
#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "ThreadSanitizer cannot model a lock another process holds";
#endif
    // The other process holds the lock 30 ms a round while this one waits;
    // the hand-off is the time from its release to this process holding
    // the lock. Waiters that try again only now and then get it many
    // milliseconds late.
    constexpr int kRounds = 15;
    Child child;
    KaHandle lock = WithAnotherProcess(UniqueName("hand-off"), child, [&](Child& c, KaHandle mine) {
        for (int round = 0; round < kRounds; ++round) {
            if (!c.Await(c.toChild[0])) return 2;
            if (KaWaitObject(mine, 5000) != KA_OK) return 3;
            c.Signal(c.toParent[1]);
            usleep(30 * 1000);  // the hold
            const long long released = NowNs();
            if (KaReleaseMutex(mine) != KA_OK) return 4;
            if (write(c.toParent[1], &released, sizeof(released)) != sizeof(released)) return 5;
        }
        return 0;
    });
    ASSERT_NE(lock, nullptr);
    std::vector<long long> delays;
    for (int round = 0; round < kRounds; ++round) {
        child.Signal(child.toChild[1]);
        ASSERT_TRUE(child.Await(child.toParent[0]));
        ASSERT_EQ(KaWaitObject(lock, 5000), KA_OK);
        const long long had = NowNs();
        ASSERT_EQ(KaReleaseMutex(lock), KA_OK);
        long long released = 0;
        ASSERT_EQ(read(child.toParent[0], &released, sizeof(released)),
                  static_cast<ssize_t>(sizeof(released)));
        delays.push_back(had - released);
    }
    EXPECT_EQ(child.Wait(), 0);
    KaCloseHandle(lock);
    std::sort(delays.begin(), delays.end());
    EXPECT_LT(delays[kRounds / 2], 8LL * 1000 * 1000) << "median hand-off in ns";
}

// A bounded wait on a lock another process holds ends at its bound, also
// in a thread that blocks every signal, and leaves the thread's signals as
// they were.
struct BoundCase {
    const char* name;
    uint32_t waitMs;
    bool everySignalBlocked;
};

void PrintTo(const BoundCase& bound, std::ostream* out) {
    *out << bound.name;
}

class BoundedWaitOnAHeldLock : public ::testing::TestWithParam<BoundCase> {};

TEST_P(BoundedWaitOnAHeldLock, EndsAtItsBound) {
#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "ThreadSanitizer cannot model a lock another process holds";
#endif
    const BoundCase& bound = GetParam();
    Child child;
    KaHandle lock = WithAnotherProcess(UniqueName("bounded"), child, [](Child& c, KaHandle mine) {
        if (KaWaitObject(mine, 5000) != KA_OK) return 2;
        c.Signal(c.toParent[1]);
        c.Await(c.toChild[0]);
        KaReleaseMutex(mine);
        return 0;
    });
    ASSERT_NE(lock, nullptr);
    ASSERT_TRUE(child.Await(child.toParent[0]));
    auto waited = std::async(std::launch::async, [&] {
        sigset_t all, before, after, pending;
        sigfillset(&all);
        if (bound.everySignalBlocked) pthread_sigmask(SIG_BLOCK, &all, nullptr);
        pthread_sigmask(SIG_BLOCK, nullptr, &before);
        std::vector<long long> took;
        for (int round = 0; round < 3; ++round) {
            const long long start = NowNs();
            if (KaWaitObject(lock, bound.waitMs) != KA_E_TIMEOUT)
                return std::string("not a time-out");
            took.push_back(NowNs() - start);
        }
        pthread_sigmask(SIG_BLOCK, nullptr, &after);
        sigpending(&pending);
        std::string problem;
        for (int sig = 1; sig <= SIGRTMAX; ++sig) {
            if (sigismember(&before, sig) != sigismember(&after, sig))
                problem += "mask of signal " + std::to_string(sig) + " changed; ";
            if (sigismember(&pending, sig) == 1)
                problem += "signal " + std::to_string(sig) + " left pending; ";
        }
        for (long long ns : took) {
            if (ns < static_cast<long long>(bound.waitMs) * 1000000LL)
                problem += "ended early: " + std::to_string(ns) + " ns; ";
            if (ns > (static_cast<long long>(bound.waitMs) + 2000) * 1000000LL)
                problem += "ended late: " + std::to_string(ns) + " ns; ";
        }
        return problem;
    });
    ASSERT_EQ(waited.wait_for(std::chrono::seconds(20)), std::future_status::ready)
        << "the wait did not end";
    EXPECT_EQ(waited.get(), "");
    child.Signal(child.toChild[1]);
    EXPECT_EQ(child.Wait(), 0);
    EXPECT_EQ(KaWaitObject(lock, 5000), KA_OK) << "and then had once let go";
    KaReleaseMutex(lock);
    KaCloseHandle(lock);
}

INSTANTIATE_TEST_SUITE_P(Locks, BoundedWaitOnAHeldLock,
                         ::testing::Values(BoundCase{"Slice", 15, false},
                                           BoundCase{"SliceEverySignalBlocked", 15, true},
                                           BoundCase{"Longer", 200, false},
                                           BoundCase{"LongerEverySignalBlocked", 200, true}),
                         [](const ::testing::TestParamInfo<BoundCase>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
