// The per-device lock: exchanges of threads and processes on one key never
// interleave, two keys work in parallel, and a process that dies inside an
// exchange does not block the next one.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "SimFixture.h"
#include "device/HidChannel.h"
#include "runtime/KaSync.h"

extern char** environ;

namespace {

const std::vector<uint8_t> kGetInfoApdu = {0x80, 0xC5, 0x03, 0x00, 0x01, 0x04};

pid_t Spawn(const std::string& path, int count) {
    std::string countText = std::to_string(count);
    char* argv[] = {const_cast<char*>(TW_LOCK_HELPER), const_cast<char*>(path.c_str()),
                    const_cast<char*>(countText.c_str()), nullptr};
    pid_t pid = -1;
    EXPECT_EQ(posix_spawn(&pid, TW_LOCK_HELPER, nullptr, nullptr, argv, environ), 0);
    return pid;
}

int WaitExit(pid_t pid) {
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void RunExchanges(const std::string& path, int count, std::atomic<int>* failures) {
    Driver driver;
    DevRecord* rec = nullptr;
    if (driver.Connect(path.c_str(), &rec, DEV_TYPE_FIDO) != 0) {
        ++*failures;
        return;
    }
    for (int i = 0; i < count; ++i) {
        std::vector<uint8_t> reply;
        if (Exchange(driver, rec, kGetInfoApdu, &reply) != 0 || reply.size() < 3 ||
            reply[reply.size() - 2] != 0x90)
            ++*failures;
    }
    driver.Disconnect(rec);
}

using LockTest = SimFixture;

TEST_F(LockTest, ThreadsAndAProcessNeverInterleave) {
    std::string path = Plug("a");
    // Every reply takes a little while, so that unlocked exchanges would
    // overlap.
    Key("a").WithFaults([](keysim::Faults& f) {
        f.delay = -1;
        f.delayMs = 5;
    });
    std::atomic<int> failures{0};
    pid_t child = Spawn(path, 8);
    std::thread t1(RunExchanges, path, 8, &failures);
    std::thread t2(RunExchanges, path, 8, &failures);
    t1.join();
    t2.join();
    EXPECT_EQ(WaitExit(child), 0);
    EXPECT_EQ(failures.load(), 0);
    auto stats = Key("a").Stats();
    EXPECT_EQ(stats.interleaved, 0u);
    EXPECT_EQ(stats.busyReplies, 0u);
    EXPECT_GE(stats.replies, 3u * 8u);
}

TEST_F(LockTest, TheCheckerSeesInterleavedFrames) {
    // Without the lock: two handles, a two-packet message on one, a packet
    // of the other in between.
    std::string path = Plug("a");
    Driver d1, d2;
    DevRecord *r1 = nullptr, *r2 = nullptr;
    ASSERT_EQ(d1.Connect(path.c_str(), &r1, DEV_TYPE_FIDO), 0u);
    ASSERT_EQ(d2.Connect(path.c_str(), &r2, DEV_TYPE_FIDO), 0u);
    SetRaw(d1, r1, true);
    uint32_t cid = RawInit(d1, r1);
    ASSERT_NE(cid, 0u);
    uint8_t first[65] = {0,
                         static_cast<uint8_t>(cid >> 24),
                         static_cast<uint8_t>(cid >> 16),
                         static_cast<uint8_t>(cid >> 8),
                         static_cast<uint8_t>(cid),
                         CTAPHID_PING,
                         0,
                         100};
    ASSERT_EQ(r1->file->Write(first, sizeof(first)), 0u);
    ASSERT_TRUE(WaitFor([&] { return Key("a").Stats().assembling; }));
    uint8_t other[65] = {0, 0xFF, 0xFF, 0xFF, 0xFF, CTAPHID_INIT, 0, 8, 1, 2, 3, 4, 5, 6, 7, 8};
    ASSERT_EQ(r2->file->Write(other, sizeof(other)), 0u);
    EXPECT_TRUE(WaitFor([&] { return Key("a").Stats().interleaved == 1; })) << Key("a").DumpJson();
    d1.Disconnect(r1);
    d2.Disconnect(r2);
}

TEST_F(LockTest, TwoKeysWorkInParallel) {
    std::string a = Plug("a");
    std::string b = Plug("b");
    Driver da;
    DevRecord* ra = nullptr;
    ASSERT_EQ(da.Connect(a.c_str(), &ra, DEV_TYPE_FIDO), 0u);
    SetRaw(da, ra, true);
    uint32_t cid = RawInit(da, ra);
    std::vector<uint8_t> waiting;
    std::thread touch([&] { Exchange(da, ra, RawFrame(cid, CTAPHID_CBOR, {0x0B}), &waiting); });
    ASSERT_TRUE(WaitFor([&] { return Key("a").Stats().waitingTouch; }));
    // Key a's lock is held for its whole wait; key b answers meanwhile.
    std::atomic<int> failures{0};
    RunExchanges(b, 3, &failures);
    EXPECT_EQ(failures.load(), 0);
    EXPECT_TRUE(Key("a").Stats().waitingTouch);
    EXPECT_TRUE(sim->Press("a"));
    touch.join();
    ASSERT_GE(waiting.size(), 8u);
    EXPECT_EQ(waiting[7], 0x00);
    da.Disconnect(ra);
}

TEST_F(LockTest, ConnectProbeWaitsForTheLock) {
    std::string path = Plug("a");
    KaHandle lock = nullptr;
    ASSERT_EQ(KaCreateMutexByFullName(Driver::LockName(path.c_str()).c_str(), nullptr, &lock), 0u);
    ASSERT_EQ(KaWaitObject(lock, KA_INFINITE), 0u);
    Driver driver;
    DevRecord* rec = nullptr;
    std::atomic<uint32_t> result{0xDEAD};
    std::thread connect([&] { result = driver.Connect(path.c_str(), &rec, DEV_TYPE_FIDO); });
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(Key("a").Stats().requests, 0u);  // the probe has not started
    EXPECT_EQ(result.load(), 0xDEADu);
    KaReleaseMutex(lock);
    connect.join();
    EXPECT_EQ(result.load(), 0u);
    EXPECT_GT(Key("a").Stats().requests, 0u);
    EXPECT_EQ(rec->fido21, 1u);
    driver.Disconnect(rec);
    KaCloseHandle(lock);
}

TEST_F(LockTest, AProcessKilledInsideAnExchangeDoesNotBlock) {
    std::string path = Plug("a");
    // The helper's connect probe gets a long reply: it holds the lock while
    // the key works.
    Key("a").WithFaults([](keysim::Faults& f) {
        f.delay = 1;
        f.delayMs = 1500;
    });
    // Keep the lock's shared object open here, so that the dead owner's
    // mutex is the one the next exchange meets (not a fresh one).
    KaHandle held = nullptr;
    ASSERT_EQ(KaCreateMutexByFullName(Driver::LockName(path.c_str()).c_str(), nullptr, &held), 0u);
    pid_t child = Spawn(path, 1);
    ASSERT_TRUE(WaitFor([&] { return Key("a").Stats().processing; }));
    // The helper owns the lock now.
    EXPECT_EQ(KaWaitObject(held, 0), KA_E_TIMEOUT);
    kill(child, SIGKILL);
    EXPECT_EQ(WaitExit(child), -1);
    // The dead owner's lock is taken over; the key answers busy until it has
    // finished the dead process's command, then serves us.
    std::atomic<int> failures{0};
    RunExchanges(path, 2, &failures);
    EXPECT_EQ(failures.load(), 0);
    KaCloseHandle(held);
}

}  // namespace
