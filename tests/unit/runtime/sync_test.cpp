/*
 * Exercises the runtime's named synchronisation objects and their naming helpers: scoped and
 * POSIX-style name building, and named mutexes that are recursive, owned per thread, shared
 * between handles and processes, and passed on when their holder dies. It also covers manual-reset
 * named events that wake waiters across processes and keep working after a waiter is killed.
 * Cross-process cases fork through Child, whose Signal and Await on the toParent and toChild pipes
 * order each step between parent and child. Object names come from UniqueName, so concurrent test
 * processes never meet each other's objects, and Watchdog bounds calls that a fault could make
 * hang.
 */
#include <gtest/gtest.h>

#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <signal.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "forked_child.h"
#include "runtime/KaObjectNames.h"
#include "runtime/KaSync.h"
#include "runtime/KaSystem.h"
#include "runtime/KaWinError.h"

namespace {

// Joins the base with the process id and the running test's name. Parallel test processes and
// different tests each get their own object, while a forked child, which inherits the string built
// before the fork, names the parent's object.
std::string UniqueName(const char* base) {
    return std::string(base) + "-" + std::to_string(getpid()) + "-" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name();
}

// Ends the test process when the calls it guards do not return in time: a hang
// is the fault some tests look for, and waiting for ctest's time-out would
// only make it slow to show.
class Watchdog {
  public:
    // Starts a thread that waits up to five seconds for the destructor to set done_. The predicate
    // form of wait_for also covers a notify sent before the thread began to wait, and a spurious
    // wakeup. On time-out it prints what and ends the whole process with status 3 through _Exit,
    // which runs no destructors or exit handlers.
    explicit Watchdog(const char* what) {
        thread_ = std::thread([this, what] {
            std::unique_lock<std::mutex> lock(mutex_);
            if (!done_cv_.wait_for(lock, std::chrono::seconds(5), [this] { return done_; })) {
                std::fprintf(stderr, "hung: %s\n", what);
                std::_Exit(3);
            }
        });
    }
    // Sets done_ under the mutex, so the thread cannot test the flag and then sleep past this
    // notify. It joins before the members are destroyed, because the thread uses them through
    // this.
    ~Watchdog() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            done_ = true;
        }
        done_cv_.notify_one();
        thread_.join();
    }

  private:
    std::mutex mutex_;
    std::condition_variable done_cv_;
    bool done_ = false;
    std::thread thread_;
};

}  // namespace

// Checks the scope prefix picked by the first argument (1 gives the Global prefix, 0 the namespace
// one) and the per-kind part of each name. A 300-character base must be refused with
// KA_E_TOO_LARGE.
TEST(ObjectNames, BuildsScopedNames) {
    char out[KA_OBJECT_NAME_CAPACITY];
    ASSERT_EQ(KaMutexName(1, "X", out, sizeof(out)), KA_OK);
    EXPECT_STREQ(out, "Global\\MutexX");
    ASSERT_EQ(KaEventName(0, "Req", out, sizeof(out)), KA_OK);
    EXPECT_STREQ(out, "NAMESPACE_D1F14A9F-D7A0-4a22-9EE9-19DC2078C280\\EventReq");
    ASSERT_EQ(KaSectionName(1, "S", out, sizeof(out)), KA_OK);
    EXPECT_STREQ(out, "Global\\SHARE_MEMORY_D1F14A9F-D7A0-4a22-9EE9-19DC2078C280S");
    std::string tooLong(300, 'n');
    EXPECT_EQ(KaMutexName(1, tooLong.c_str(), out, sizeof(out)), KA_E_TOO_LARGE);
}

// Each KaNamespaceInit raises the shared reference count by one, so the test reads the count after
// the first call instead of assuming a starting value. The two KaNamespaceClose calls balance the
// two inits.
TEST(ObjectNames, NamespaceIsCounted) {
    KaNamespaceRecord record{};
    ASSERT_EQ(KaNamespaceInit(&record), KA_OK);
    uint32_t first = record.u4RefCount;
    ASSERT_EQ(KaNamespaceInit(&record), KA_OK);
    EXPECT_EQ(record.u4RefCount, first + 1);
    EXPECT_STREQ(record.szBoundaryName, KA_BOUNDARY_NAME);
    KaNamespaceClose();
    KaNamespaceClose();
}

// A 400-character device path must map to a name under 200 characters with no '/' after the first
// character. The name must be the same for the same input and differ when only the last character
// differs. The last pair checks that backslash and underscore in different places do not map to
// one name.
TEST(ObjectNames, PosixMappingIsStableShortAndDistinct) {
    char a[256], b[256], c[256];
    std::string path = "Global\\hid#vid_1ea8&pid_fc25&mi_00#" + std::string(400, 'p');
    KaPosixObjectName(path.c_str(), "mtx", a, sizeof(a));
    KaPosixObjectName(path.c_str(), "mtx", b, sizeof(b));
    std::string other = path;
    other.back() = 'q';
    KaPosixObjectName(other.c_str(), "mtx", c, sizeof(c));
    EXPECT_STREQ(a, b);
    EXPECT_STRNE(a, c);
    EXPECT_LT(std::strlen(a), 200u);
    EXPECT_EQ(std::strchr(a + 1, '/'), nullptr);
    KaPosixObjectName("Global\\a_b", "mtx", a, sizeof(a));
    KaPosixObjectName("Global_a\\b", "mtx", b, sizeof(b));
    EXPECT_STRNE(a, b) << "escaping keeps different names apart";
}

// Two creates of one name share the object: created is true only for the first, and a lock taken
// through h1 makes a wait through h2 time out. After all three handles close, the name refers to
// nothing, so the next create reports created again.
TEST(NamedMutex, SecondCreateSharesTheObject) {
    std::string name = UniqueName("m");
    KaHandle h1 = nullptr, h2 = nullptr, h3 = nullptr;
    bool created = false;
    ASSERT_EQ(KaCreateMutex(nullptr, name.c_str(), &created, &h1), KA_OK);
    EXPECT_TRUE(created);
    ASSERT_EQ(KaCreateMutex(nullptr, name.c_str(), &created, &h2), KA_OK);
    EXPECT_FALSE(created);
    ASSERT_EQ(KaOpenMutex(nullptr, name.c_str(), &h3), KA_OK);
    ASSERT_EQ(KaWaitObject(h1, 0), KA_OK);
    // Another thread is needed, because the holding thread would simply take the recursive mutex
    // again.
    std::thread([&] { EXPECT_EQ(KaWaitObject(h2, 0), KA_E_TIMEOUT); }).join();
    EXPECT_EQ(KaReleaseMutex(h1), KA_OK);
    KaCloseHandle(h3);
    KaCloseHandle(h2);
    KaCloseHandle(h1);
    // Nobody holds it any more: the next create makes it anew.
    ASSERT_EQ(KaCreateMutex(nullptr, name.c_str(), &created, &h1), KA_OK);
    EXPECT_TRUE(created);
    KaCloseHandle(h1);
}

// Null and empty arguments each return KA_E_INVALID_PARAM, while opening a name that was never
// created returns KA_E_OPEN_MUTEX.
TEST(NamedMutex, RefusesBadArgumentsAndUnknownNames) {
    KaHandle h = nullptr;
    EXPECT_EQ(KaCreateMutex(nullptr, "x", nullptr, nullptr), KA_E_INVALID_PARAM);
    EXPECT_EQ(KaOpenMutex(nullptr, "", &h), KA_E_INVALID_PARAM);
    EXPECT_EQ(KaOpenMutex(nullptr, UniqueName("nobody").c_str(), &h), KA_E_OPEN_MUTEX);
    EXPECT_EQ(KaWaitObject(nullptr, 0), KA_E_INVALID_PARAM);
    EXPECT_EQ(KaReleaseMutex(nullptr), KA_E_INVALID_PARAM);
}

// Two waits by one thread leave a count of two. After one release another thread still times out
// and may not release it. Only the owner's second release lets the other thread in.
TEST(NamedMutex, IsRecursiveAndOwned) {
    KaHandle h = nullptr;
    ASSERT_EQ(KaCreateOrOpenMutex(nullptr, &h), KA_OK);  // unnamed
    ASSERT_EQ(KaWaitObject(h, 0), KA_OK);
    ASSERT_EQ(KaWaitObject(h, 0), KA_OK);
    EXPECT_EQ(KaReleaseMutex(h), KA_OK);
    std::thread([&] {
        EXPECT_EQ(KaWaitObject(h, 50), KA_E_TIMEOUT) << "still held once";
#if !defined(__SANITIZE_THREAD__)  // the misuse itself is what ThreadSanitizer reports
        EXPECT_EQ(KaReleaseMutex(h), KA_ERROR_NOT_OWNER);
#endif
    }).join();
    EXPECT_EQ(KaReleaseMutex(h), KA_OK);
    std::thread([&] {
        EXPECT_EQ(KaWaitObject(h, 0), KA_OK);
        KaReleaseMutex(h);
    }).join();
    KaCloseHandle(h);
}

// The child opens the parent's mutex, takes it, reports this, and exits still holding it once the
// parent signals. While the child lives, the parent times out both at once and after 100 ms. After
// the child has exited, the parent must get the mutex within two seconds and take it again after
// releasing it.
TEST(NamedMutex, HeldByAnotherProcessTimesOutThenAbandonedIsAcquired) {
#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "ThreadSanitizer cannot model a lock inherited from a dead process";
#endif
    std::string name = UniqueName("cross");
    KaHandle mine = nullptr;
    ASSERT_EQ(KaCreateMutex(nullptr, name.c_str(), nullptr, &mine), KA_OK);
    Child child;
    child.Start([&](Child& c) {
        KaHandle h = nullptr;
        if (KaOpenMutex(nullptr, name.c_str(), &h) != KA_OK) return 1;
        if (KaWaitObject(h, KA_INFINITE) != KA_OK) return 2;
        c.Signal(c.toParent[1]);
        c.Await(c.toChild[0]);
        return 0;  // exits holding the mutex
    });
    ASSERT_TRUE(child.Await(child.toParent[0]));
    EXPECT_EQ(KaWaitObject(mine, 0), KA_E_TIMEOUT);
    EXPECT_EQ(KaWaitObject(mine, 100), KA_E_TIMEOUT);
    child.Signal(child.toChild[1]);
    EXPECT_EQ(child.Wait(), 0);
    EXPECT_EQ(KaWaitObject(mine, 2000), KA_OK) << "the dead owner's mutex passes to us";
    EXPECT_EQ(KaReleaseMutex(mine), KA_OK);
    EXPECT_EQ(KaWaitObject(mine, 0), KA_OK) << "and stays usable";
    KaReleaseMutex(mine);
    KaCloseHandle(mine);
}

// Handles from two creates in one process act as one recursive mutex. A lock through first can be
// re-entered through second. Another thread can neither take it through second nor release it
// through first. After one release through first, the remaining count is released through second.
TEST(NamedMutex, HandlesOfOneProcessShareItsOwnerAndRecursion) {
    const std::string name = UniqueName("handles");
    KaHandle first = nullptr, second = nullptr;
    ASSERT_EQ(KaCreateMutex(nullptr, name.c_str(), nullptr, &first), KA_OK);
    ASSERT_EQ(KaCreateMutex(nullptr, name.c_str(), nullptr, &second), KA_OK);
    ASSERT_EQ(KaWaitObject(first, 0), KA_OK);
    ASSERT_EQ(KaWaitObject(second, 0), KA_OK) << "the holder takes it again through another handle";
    std::thread([&] {
        EXPECT_EQ(KaWaitObject(second, 0), KA_E_TIMEOUT);
        EXPECT_EQ(KaReleaseMutex(first), KA_ERROR_NOT_OWNER);
    }).join();
    EXPECT_EQ(KaReleaseMutex(first), KA_OK);
    std::thread([&] {
        EXPECT_EQ(KaWaitObject(first, 0), KA_E_TIMEOUT) << "held once more";
    }).join();
    EXPECT_EQ(KaReleaseMutex(second), KA_OK);
    std::thread([&] {
        EXPECT_EQ(KaWaitObject(second, 0), KA_OK);
        EXPECT_EQ(KaReleaseMutex(second), KA_OK);
    }).join();
    KaCloseHandle(second);
    KaCloseHandle(first);
}

// A thread that ends holding the mutex without releasing it blocks no one. A forked child opening
// the name gets it within five seconds, and then the main thread takes it through the same handle.
TEST(NamedMutex, AThreadThatEndsHoldingItLetsEveryoneIn) {
    const std::string name = UniqueName("thread-end");
    KaHandle lock = nullptr;
    ASSERT_EQ(KaCreateMutex(nullptr, name.c_str(), nullptr, &lock), KA_OK);
    std::thread([&] { ASSERT_EQ(KaWaitObject(lock, 0), KA_OK); }).join();  // ends holding it
    Child child;
    child.Start([&](Child&) {
        // SIGALRM's default action ends the child after ten seconds, so a hang shows up as a
        // failed Wait instead of a stuck test.
        alarm(10);
        KaHandle h = nullptr;
        if (KaOpenMutex(nullptr, name.c_str(), &h) != KA_OK) return 1;
        return KaWaitObject(h, 5000) == KA_OK ? 0 : 2;
    });
    EXPECT_EQ(child.Wait(), 0) << "another process gets it";
    EXPECT_EQ(KaWaitObject(lock, 0), KA_OK) << "and so does another thread";
    EXPECT_EQ(KaReleaseMutex(lock), KA_OK);
    KaCloseHandle(lock);
}

// The handle a child inherits through fork does not make the child the owner. Because the parent
// holds the mutex, the child times out and may not release it. The pipes then hand the mutex over:
// the parent releases, the child takes it, the parent times out against it, and after the child
// releases and exits the parent takes it again.
TEST(NamedMutex, AHandleAForkedChildInheritedExcludesItsParent) {
    const std::string name = UniqueName("inherited");
    KaHandle lock = nullptr;
    ASSERT_EQ(KaCreateMutex(nullptr, name.c_str(), nullptr, &lock), KA_OK);
    ASSERT_EQ(KaWaitObject(lock, 0), KA_OK);
    Child child;
    // Each step that goes wrong returns its own nonzero status, so the value child.Wait reports
    // names the step that failed.
    child.Start([&](Child& c) {
        alarm(10);
        // The parent holds it: through the inherited handle too.
        if (KaWaitObject(lock, 0) != KA_E_TIMEOUT) return 1;
        if (KaReleaseMutex(lock) != KA_ERROR_NOT_OWNER) return 2;
        c.Signal(c.toParent[1]);
        if (!c.Await(c.toChild[0])) return 3;
        if (KaWaitObject(lock, 5000) != KA_OK) return 4;
        c.Signal(c.toParent[1]);
        if (!c.Await(c.toChild[0])) return 5;
        return KaReleaseMutex(lock) == KA_OK ? 0 : 6;
    });
    ASSERT_TRUE(child.Await(child.toParent[0]));
    EXPECT_EQ(KaReleaseMutex(lock), KA_OK);
    child.Signal(child.toChild[1]);
    ASSERT_TRUE(child.Await(child.toParent[0]));
    EXPECT_EQ(KaWaitObject(lock, 0), KA_E_TIMEOUT) << "the child holds it now";
    child.Signal(child.toChild[1]);
    EXPECT_EQ(child.Wait(), 0);
    EXPECT_EQ(KaWaitObject(lock, 2000), KA_OK);
    EXPECT_EQ(KaReleaseMutex(lock), KA_OK);
    KaCloseHandle(lock);
}

// The child creates and takes the mutex, then exits without releasing or closing it. The child was
// the only user of the name, so the parent's create then reports created as true and gets the lock
// at once.
TEST(NamedMutex, LeftoverOfCrashedProcessCountsAsNew) {
    std::string name = UniqueName("leftover");
    Child child;
    child.Start([&](Child&) {
        KaHandle h = nullptr;
        bool created = false;
        if (KaCreateMutex(nullptr, name.c_str(), &created, &h) != KA_OK || !created) return 1;
        KaWaitObject(h, KA_INFINITE);
        return 0;  // never closes, never releases
    });
    ASSERT_EQ(child.Wait(), 0);
    KaHandle h = nullptr;
    bool created = false;
    ASSERT_EQ(KaCreateMutex(nullptr, name.c_str(), &created, &h), KA_OK);
    EXPECT_TRUE(created);
    EXPECT_EQ(KaWaitObject(h, 0), KA_OK);
    KaReleaseMutex(h);
    KaCloseHandle(h);
}

// A null created pointer is refused. While unset, every wait times out. After a set, every wait
// succeeds, KaWaitObject included, and none clears the event. Only a reset makes waits time out
// again.
TEST(NamedEvent, ManualResetWithTimeouts) {
    KaHandle e = nullptr;
    bool created = false;
    EXPECT_EQ(KaCreateEvent(nullptr, "x", nullptr, &e), KA_E_INVALID_PARAM);
    ASSERT_EQ(KaCreateEvent(nullptr, UniqueName("e").c_str(), &created, &e), KA_OK);
    EXPECT_TRUE(created);
    EXPECT_EQ(KaWaitEvent(e, 0), KA_E_TIMEOUT);
    EXPECT_EQ(KaWaitEvent(e, 30), KA_E_TIMEOUT);
    ASSERT_EQ(KaSetEvent(e), KA_OK);
    EXPECT_EQ(KaWaitEvent(e, 0), KA_OK);
    EXPECT_EQ(KaWaitEvent(e, 0), KA_OK) << "manual reset: stays signalled";
    EXPECT_EQ(KaWaitObject(e, 0), KA_OK);
    ASSERT_EQ(KaResetEvent(e), KA_OK);
    EXPECT_EQ(KaWaitEvent(e, 0), KA_E_TIMEOUT);
    EXPECT_EQ(KaCloseEvent(e), KA_OK);
    EXPECT_EQ(KaSetEvent(nullptr), KA_E_INVALID_PARAM);
}

// A set followed at once by a reset must still release a thread that was already waiting, so the
// waiter has to be asleep inside its wait before the set.
TEST(NamedEvent, SetReleasesEveryWaiterEvenWhenResetAtOnce) {
    KaHandle e = nullptr;
    bool created = false;
    ASSERT_EQ(KaCreateEvent(nullptr, UniqueName("pulse").c_str(), &created, &e), KA_OK);
    // Written by the waiter and polled by the main thread, hence atomic. The value 0 means the
    // waiter has not started yet.
    std::atomic<pid_t> tid{0};
    KaResult result = KA_E_FAIL;
    std::thread waiter([&] {
        tid = static_cast<pid_t>(syscall(SYS_gettid));
        result = KaWaitEvent(e, 5000);
    });
    // Set and reset only once the waiter sleeps inside its wait.
    std::string stat;
    // Polls the waiter's /proc stat line every millisecond, for about five seconds at most, until
    // the state field after the ')' that closes the command name reads S. If the waiter never
    // sleeps, the loop still ends and the test goes on.
    for (int i = 0; i < 5000 && stat.find(") S ") == std::string::npos; ++i) {
        usleep(1000);
        if (tid == 0) continue;
        std::ifstream in("/proc/self/task/" + std::to_string(tid) + "/stat");
        std::getline(in, stat);
    }
    ASSERT_EQ(KaSetEvent(e), KA_OK);
    ASSERT_EQ(KaResetEvent(e), KA_OK);
    waiter.join();
    EXPECT_EQ(result, KA_OK) << "a waiter present at the set is released";
    // The release does not undo the reset: afterwards the event is unset.
    EXPECT_EQ(KaWaitEvent(e, 0), KA_E_TIMEOUT);
    KaCloseEvent(e);
}

TEST(NamedEvent, SetInOneProcessWakesAnother) {
    std::string name = UniqueName("wake");
    KaHandle e = nullptr;
    bool created = false;
    ASSERT_EQ(KaCreateEvent(nullptr, name.c_str(), &created, &e), KA_OK);
    Child child;
    child.Start([&](Child& c) {
        KaHandle h = nullptr;
        bool fresh = true;
        // Create on an existing name opens it, so fresh must come back false. The child then
        // reports ready and waits up to ten seconds, and the parent's set must end that wait.
        if (KaCreateEvent(nullptr, name.c_str(), &fresh, &h) != KA_OK || fresh) return 1;
        c.Signal(c.toParent[1]);
        return KaWaitEvent(h, 10000) == KA_OK ? 0 : 2;
    });
    ASSERT_TRUE(child.Await(child.toParent[0]));
    KaSleep(50);  // let the child block in its wait
    ASSERT_EQ(KaSetEvent(e), KA_OK);
    EXPECT_EQ(child.Wait(), 0);
    KaCloseEvent(e);
}

TEST(NamedMutex, ProcessesRacingToCreateAllGetAWorkingMutex) {
    // Every opener must meet a finished mutex, never one its creator has not
    // made yet; the object is created anew whenever the last holder left.
    std::string name = UniqueName("race");
    std::vector<pid_t> children;
    // Six forked children each create, take, release and close the mutex 100 times. Exit status 1
    // marks a failed create and 2 a wait that did not succeed within five seconds.
    for (int p = 0; p < 6; ++p) {
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            for (int i = 0; i < 100; ++i) {
                KaHandle h = nullptr;
                // _exit skips the atexit handlers and stdio flushing the child inherited from the
                // parent.
                if (KaCreateMutex(nullptr, name.c_str(), nullptr, &h) != KA_OK) _exit(1);
                if (KaWaitObject(h, 5000) != KA_OK) _exit(2);
                KaReleaseMutex(h);
                KaCloseHandle(h);
            }
            _exit(0);
        }
        children.push_back(pid);
    }
    for (pid_t pid : children) {
        int status = 0;
        // Each child is reaped by its pid. A child ended by a signal fails WIFEXITED, and its raw
        // status is printed.
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    }
}

TEST(NamedEvent, AWaiterKilledAtAnyMomentLeavesTheEventWorking) {
    // A killed process leaves nothing behind in an event: set, reset and
    // timed waits go on working for the creator and for a new process.
    std::string name = UniqueName("dead");
    KaHandle e = nullptr;
    bool created = false;
    ASSERT_EQ(KaCreateEvent(nullptr, name.c_str(), &created, &e), KA_OK);
    // A new seed each run varies where the kill lands, and SCOPED_TRACE prints the seed with any
    // failure.
    const unsigned seed = std::random_device{}();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    for (int round = 0; round < 8; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        Child waiter;
        waiter.Start([&](Child& c) {
            KaHandle h = nullptr;
            bool fresh = false;
            if (KaCreateEvent(nullptr, name.c_str(), &fresh, &h) != KA_OK) return 1;
            c.Signal(c.toParent[1]);
            // Even rounds block for good; odd ones go in and out of short waits.
            for (;;) KaWaitEvent(h, round % 2 == 0 ? KA_INFINITE : 1);
        });
        ASSERT_TRUE(waiter.Await(waiter.toParent[0]));
        // Waits a random 0 to 3 ms after the child is ready, so across eight rounds the kill falls
        // at different points in the child's waits.
        usleep(std::uniform_int_distribution<useconds_t>(0, 3000)(random));
        kill(waiter.pid, SIGKILL);
        // The test expects Wait to give -1 for a child ended by SIGKILL.
        EXPECT_EQ(waiter.Wait(), -1);
        {
            // If set, reset or a wait hangs after the kill, the watchdog ends the process after
            // five seconds. Its destructor at the closing brace stands it down once the four calls
            // return.
            Watchdog guard("set, reset or wait after a waiter was killed");
            EXPECT_EQ(KaSetEvent(e), KA_OK);
            EXPECT_EQ(KaWaitEvent(e, 0), KA_OK);
            EXPECT_EQ(KaResetEvent(e), KA_OK);
            EXPECT_EQ(KaWaitEvent(e, 20), KA_E_TIMEOUT);
        }
        // A new process must find the existing event (fresh false) and be woken by the parent's
        // set. It then resets the event, finds it unset, and sets it again before closing, so the
        // parent sees it set afterwards.
        Child next;
        next.Start([&](Child& c) {
            alarm(5);  // a hang here ends as a signal, not as a stuck test
            KaHandle h = nullptr;
            bool fresh = false;
            if (KaCreateEvent(nullptr, name.c_str(), &fresh, &h) != KA_OK || fresh) return 1;
            c.Signal(c.toParent[1]);
            if (KaWaitEvent(h, KA_INFINITE) != KA_OK) return 2;
            if (KaResetEvent(h) != KA_OK || KaWaitEvent(h, 20) != KA_E_TIMEOUT) return 3;
            if (KaSetEvent(h) != KA_OK) return 4;
            KaCloseEvent(h);
            return 0;
        });
        ASSERT_TRUE(next.Await(next.toParent[0]));
        {
            Watchdog guard("set for a new process after a waiter was killed");
            EXPECT_EQ(KaSetEvent(e), KA_OK);
        }
        EXPECT_EQ(next.Wait(), 0);
        EXPECT_EQ(KaWaitEvent(e, 0), KA_OK) << "the new process set it last";
        // Reset here so the next round's waiter starts with the event unset.
        EXPECT_EQ(KaResetEvent(e), KA_OK);
    }
    KaCloseEvent(e);
}
