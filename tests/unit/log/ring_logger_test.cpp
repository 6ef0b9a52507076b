// The ring-mode writer on a real named section, read by another process
// through ka_logtail exactly as an outside collector would.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "held_lock.h"
#include "private_ring.h"
#include "runtime/KaShmObject.h"
#include "runtime/KaSystem.h"
#include "runtime/KaWinError.h"
#include "runtime/channel/KaShm.h"
#include "runtime/log/KaLogRingReader.h"
#include "runtime/log/KaLogger.h"
#include "runtime/log/KaShmLogger.h"
#include "test_process.h"

namespace {

// Parses "key=value" fields of a ka_logtail line; text runs to the end.
std::map<std::string, std::string> ParseLine(const std::string& line) {
    std::map<std::string, std::string> fields;
    static const char* const kTail[] = {" exe=", " version=", " user=", " source=", " text="};
    size_t headEnd = line.find(kTail[0]);
    std::string head = line.substr(0, headEnd);
    size_t pos = 0;
    while (pos < head.size()) {
        size_t end = head.find(' ', pos);
        if (end == std::string::npos) end = head.size();
        std::string field = head.substr(pos, end - pos);
        size_t eq = field.find('=');
        if (eq != std::string::npos) fields[field.substr(0, eq)] = field.substr(eq + 1);
        pos = end + 1;
    }
    size_t at = headEnd;
    for (size_t i = 0; i < 5 && at != std::string::npos; ++i) {
        size_t valueStart = at + std::strlen(kTail[i]);
        size_t next = i + 1 < 5 ? line.find(kTail[i + 1], valueStart) : std::string::npos;
        std::string key(kTail[i] + 1, std::strlen(kTail[i]) - 2);
        fields[key] = line.substr(
            valueStart, next == std::string::npos ? std::string::npos : next - valueStart);
        at = next;
    }
    return fields;
}

// Gives this (single-threaded, forked) process a private 1 MB /dev/shm.
bool EnterSmallShm() {
    if (unshare(CLONE_NEWNS) != 0) {
        uid_t uid = getuid();
        gid_t gid = getgid();
        if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return false;
        auto put = [](const char* path, const std::string& text) {
            int fd = open(path, O_WRONLY);
            if (fd < 0) return false;
            bool ok = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
            close(fd);
            return ok;
        };
        put("/proc/self/setgroups", "deny");
        if (!put("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") ||
            !put("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1")) {
            return false;
        }
    }
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return false;
    return mount("tmpfs", "/dev/shm", "tmpfs", 0, "size=1m") == 0;
}

// Reads the reader's output to its end: record lines apart from its own
// remarks (lines that start with "ka_logtail:").
void ReadToTheEnd(TestProcess* tail, std::vector<std::string>* records,
                  std::vector<std::string>* remarks = nullptr) {
    std::string line;
    while (tail->ReadLine(&line)) {
        if (line.rfind("ka_logtail:", 0) != 0)
            records->push_back(line);
        else if (remarks != nullptr)
            remarks->push_back(line);
    }
}

// Reads the reader's output to its end; it must end well after exactly one
// record. Gives that record's text, or what went otherwise.
std::string TheOneRecordText(TestProcess* tail) {
    std::vector<std::string> records;
    ReadToTheEnd(tail, &records);
    const int status = tail->Wait();
    if (status != 0) return "<ended with status " + std::to_string(status) + ">";
    if (records.size() != 1) return "<" + std::to_string(records.size()) + " records>";
    return ParseLine(records[0])["text"];
}

bool WaitForUsers(CLockfreeArrayQueue* queue, uint32_t users) {
    for (int i = 0; i < 1000; ++i) {
        if (queue->GetUserCount() == users) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

}  // namespace

TEST(RingLogger, ChildProcessReadsEveryFieldTheParentWrote) {
    PrivateRing ring("fields", 256);
    CKaLogger logger(ring.params);
    KaLoggerConfig config{};
    config.u4Mode = KA_LOGGER_RING;
    ASSERT_EQ(logger.Configure(&config), KA_OK);
    ASSERT_TRUE(logger.Ring().IsOpen());

    const int count = 20;
    TestProcess tail;
    ASSERT_TRUE(tail.Start({KA_LOGTAIL_PATH, "--ring", ring.section, "--count",
                            std::to_string(count), "--pid", std::to_string(getpid())}));
    ASSERT_TRUE(WaitForUsers(logger.Ring().Queue(), 1));

    // A path longer than the field keeps its last 127 characters.
    std::string longPath = "/very/long/source/path/" + std::string(150, 'd') + "/unit.cpp";
    const std::string expectedTail = longPath.substr(longPath.size() - 127);
    ILogger* previous = KaLogInstall(&logger);
    uint64_t before = KaFileTimeNow();
    for (int i = 0; i < count; ++i) {
        LogPrintf(LOG_LEVEL_TRACE + (i % 3), i % 2 ? longPath.c_str() : "short.cpp", 100 + i,
                  "message %d with spaces", i);
    }
    uint64_t after = KaFileTimeNow();
    KaLogInstall(previous);

    int status = 0;
    std::vector<std::string> lines = SplitLines(tail.ReadAllAndWait(&status));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    ASSERT_EQ(lines.size(), static_cast<size_t>(count));

    KaLogProcessInfo info;
    KaFillProcessInfo(&info);
    for (int i = 0; i < count; ++i) {
        auto f = ParseLine(lines[i]);
        EXPECT_EQ(f["level"], std::to_string(LOG_LEVEL_TRACE + (i % 3)));
        EXPECT_EQ(f["pid"], std::to_string(getpid()));
        EXPECT_EQ(f["tid"], std::to_string(KaGetCurrentThreadId()));
        EXPECT_EQ(f["line"], std::to_string(100 + i));
        EXPECT_EQ(f["source"], i % 2 ? expectedTail : "short.cpp");
        EXPECT_EQ(f["text"], "message " + std::to_string(i) + " with spaces");
        uint64_t time = std::stoull(f["time"]);
        EXPECT_GE(time, before);
        EXPECT_LE(time, after);
        EXPECT_EQ(f["time2"], f["time"]);
        EXPECT_EQ(f["tag"], "32");
        EXPECT_EQ(f["exe"], std::string(info.szExeName));
        EXPECT_EQ(f["version"], std::string(info.szExeVersion));
        EXPECT_EQ(f["user"], std::string(info.szUserName));
    }
    EXPECT_EQ(std::string(info.szExeName), "log_ring_test");
}

TEST(RingLogger, FullRingWithoutReaderDropsTheOldestBlock) {
    // The block dropped at once is a fixed 4096 records, so the ring must
    // be larger than that to show it.
    PrivateRing ring("full", 8192);
    CKaShmLogger writer(ring.params);
    ASSERT_TRUE(writer.Open(false));
    CLockfreeArrayQueue* q = writer.Queue();
    for (uint32_t i = 0; i < 8191; ++i) ASSERT_TRUE(writer.Write(NumberedRecord(i)));
    EXPECT_EQ(q->Push(NumberedRecord(0)), -1);
    ASSERT_TRUE(writer.Write(NumberedRecord(8191)));
    KaRingHeader* h = q->Header();
    EXPECT_EQ(h->u4Commit - h->u4Read, 8191u - 4096u + 1u);
    EXPECT_EQ(q->Slot(h->u4Read)->u4Line, 4096u);
    EXPECT_EQ(q->Slot(h->u4Commit - 1)->u4Line, 8191u);
}

TEST(RingLogger, ReaderThatStopsReadingIsDeclaredGone) {
    PrivateRing ring("stall", 8192);
    CKaShmLogger writer(ring.params);
    ASSERT_TRUE(writer.Open(false));
    KaLogRingReader reader;
    ASSERT_EQ(reader.Open(ring.section.c_str(), true), KA_OK);
    CLockfreeArrayQueue* q = writer.Queue();
    ASSERT_EQ(q->GetUserCount(), 1u);
    // The reader takes a few records, then stops.
    for (uint32_t i = 0; i < 10; ++i) ASSERT_TRUE(writer.Write(NumberedRecord(i)));
    std::vector<KaLogRecord> out(10);
    ASSERT_EQ(reader.Read(out.data(), out.size()), 10u);
    EXPECT_EQ(out[9].u4Line, 9u);
    for (uint32_t i = 10; i < 10 + 8191; ++i) ASSERT_TRUE(writer.Write(NumberedRecord(i)));
    EXPECT_EQ(q->Push(NumberedRecord(0)), -1);

    auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(writer.Write(NumberedRecord(20000)));
    EXPECT_GE(std::chrono::steady_clock::now() - start,
              std::chrono::milliseconds(KA_LOG_RING_READER_STALL_MS));
    KaRingHeader* h = q->Header();
    EXPECT_EQ(q->GetUserCount(), 0u);
    EXPECT_EQ(h->u4Commit - h->u4Read, 8191u - 4096u + 1u);
    EXPECT_EQ(q->Slot(h->u4Commit - 1)->u4Line, 20000u);
    // The reader carries on with what is left, oldest first.
    ASSERT_EQ(reader.Read(out.data(), 1), 1u);
    EXPECT_EQ(out[0].u4Line, 10u + 4096u);
}

// Another process holds the ring's lock: the logger's start waits a bounded
// time and goes on without the ring (its records dropped), and opens it
// once the lock is let go.
TEST(RingLogger, ALockAnotherProcessHoldsLeavesTheRingClosedUntilItIsLetGo) {
    PrivateRing ring("held", 256);
    const std::string fileMutex = "{KaTestHeldRingFileLog-" + std::to_string(getpid()) + "}";
    CKaLogger logger(ring.params, fileMutex.c_str());
    KaLoggerConfig config{};
    config.u4Mode = KA_LOGGER_RING;
    HeldLock other;
    ASSERT_TRUE(other.Hold(ring.mutex));
    alarm(60);  // a wait without end would end the test here
    EXPECT_NE(logger.Configure(&config), KA_OK);
    EXPECT_EQ(logger.Ring().LastOpenResult(), KA_E_TIMEOUT);
    EXPECT_FALSE(logger.Ring().IsOpen());
    other.LetGo();
    EXPECT_EQ(logger.Configure(&config), KA_OK);
    alarm(0);
    EXPECT_TRUE(logger.Ring().IsOpen());
}

TEST(RingLogger, OpenFailsWhenTheSectionHoldsAnotherCapacity) {
    PrivateRing ring("capacity", 64);
    CKaShmLogger first(ring.params);
    ASSERT_TRUE(first.Open(false));
    KaLogRingParams other = ring.params;
    other.capacity = 128;
    CKaShmLogger second(other);
    EXPECT_FALSE(second.Open(false));
    EXPECT_FALSE(second.Write(NumberedRecord(1)));
    // Same capacity: attaches and shares the indices.
    CKaShmLogger third(ring.params);
    ASSERT_TRUE(third.Open(false));
    ASSERT_TRUE(first.Write(NumberedRecord(1)));
    ASSERT_TRUE(third.Write(NumberedRecord(2)));
    EXPECT_EQ(third.Queue()->Header()->u4Commit, 2u);
    EXPECT_TRUE(third.Close());
    EXPECT_FALSE(third.Close());
}

// Runs in a child with its own small /dev/shm (a private mount namespace),
// so the ring cannot fit: the open must fail cleanly instead of leaving a
// section that faults on first touch.
TEST(RingLogger, RefusesARingLargerThanTheFreeSharedMemory) {
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        if (!EnterSmallShm()) _exit(77);
        PrivateRing ring("room", 1024);  // about 5 MB
        CKaShmLogger writer(ring.params);
        bool refused = !writer.Open(false) && writer.LastOpenResult() == KA_ERROR_DISK_FULL &&
                       !writer.IsOpen();
        if (!refused) _exit(1);
        // A section that fits takes its room at once, so the next one that
        // would not fit any more is refused instead of faulting later.
        long long before = KaShmFreeBytes();
        KaShm* first = nullptr;
        if (KaShmCreateOrOpen(nullptr, 0, "room-first", 600 * 1024, &first) != KA_OK) _exit(2);
        if (KaShmFreeBytes() > before - 600 * 1024) _exit(3);
        KaShm* second = nullptr;
        if (KaShmCreateOrOpen(nullptr, 0, "room-second", 600 * 1024, &second) !=
            KA_ERROR_DISK_FULL) {
            _exit(4);
        }
        KaShmClose(first);
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "no private mount namespace here";
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(RingLogger, ReaderCountsItselfAsUserWhileAttached) {
    PrivateRing ring("users", 64);
    CKaShmLogger writer(ring.params);
    ASSERT_TRUE(writer.Open(true));
    EXPECT_EQ(writer.Queue()->GetUserCount(), 1u);
    {
        KaLogRingReader reader;
        ASSERT_EQ(reader.Open(ring.section.c_str(), true), KA_OK);
        EXPECT_EQ(writer.Queue()->GetUserCount(), 2u);
        EXPECT_EQ(reader.Capacity(), 64u);
    }
    EXPECT_EQ(writer.Queue()->GetUserCount(), 1u);
    EXPECT_TRUE(writer.Close());
    KaLogRingReader late;
    EXPECT_NE(late.Open(ring.section.c_str(), true), KA_OK);  // nobody holds it any more
}

// Started before any writer made the ring, the reader waits for it, as
// tail -F waits for a file.
TEST(RingLogger, TailWaitsForARingThatDoesNotExistYet) {
    PrivateRing ring("later", 64);
    TestProcess tail;
    ASSERT_TRUE(tail.Start({KA_LOGTAIL_PATH, "--ring", ring.section, "--count", "1"}, true));
    std::string line;
    ASSERT_TRUE(tail.ReadLine(&line));
    EXPECT_EQ(line.rfind("ka_logtail: waiting for ring " + ring.section, 0), 0u) << line;

    CKaShmLogger writer(ring.params);
    ASSERT_TRUE(writer.Open(false));
    ASSERT_TRUE(writer.Write(NumberedRecord(5)));
    EXPECT_EQ(TheOneRecordText(&tail), "n5");
}

// Indices no writer produces: the reader prints what comes after them, not a
// round of stale slots (nor billions of them).
TEST(RingLogger, TailOnDamagedIndicesGoesOnFromTheNewestRecord) {
    PrivateRing ring("tailindices", 64);
    CKaShmLogger writer(ring.params);
    ASSERT_TRUE(writer.Open(false));
    for (uint32_t i = 0; i < 3; ++i) ASSERT_TRUE(writer.Write(NumberedRecord(i)));
    KaRingHeader* header = writer.Queue()->Header();
    header->u4Commit = header->u4Read + 0x80000000u;
    header->u4Reserve = header->u4Commit;

    TestProcess tail;
    ASSERT_TRUE(tail.Start({KA_LOGTAIL_PATH, "--ring", ring.section, "--count", "1"}, true));
    // As soon as it looks, the reader moves its index up to the newest
    // record; only what is written after that is to be printed.
    bool caughtUp = false;
    for (int i = 0; i < 1000 && !caughtUp; ++i) {
        caughtUp = KaRingLoad(&header->u4Read) == KaRingLoad(&header->u4Commit);
        if (!caughtUp) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(caughtUp);
    ASSERT_TRUE(writer.Write(NumberedRecord(77)));
    std::vector<std::string> said;
    std::vector<std::string> records;
    ReadToTheEnd(&tail, &records, &said);
    EXPECT_EQ(tail.Wait(), 0);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(ParseLine(records[0])["text"], "n77");
    ASSERT_EQ(said.size(), 2u);
    EXPECT_EQ(said[1],
              "ka_logtail: the ring's indices were damaged; going on from the newest record");
}

// A ring cut short under the reader does not end it: it says so and follows
// the ring made anew, as tail -F follows a replaced file.
TEST(RingLogger, TailFollowsARingCutShortToItsSuccessor) {
    PrivateRing ring("tailcut", 64);
    CKaShmLogger writer(ring.params);
    ASSERT_TRUE(writer.Open(false));
    TestProcess tail;
    ASSERT_TRUE(tail.Start({KA_LOGTAIL_PATH, "--ring", ring.section, "--count", "2"}, true));
    ASSERT_TRUE(WaitForUsers(writer.Queue(), 1));
    ASSERT_TRUE(writer.Write(NumberedRecord(1)));
    std::string line;
    while (tail.ReadLine(&line) && line.rfind("ka_logtail:", 0) == 0) {
    }
    EXPECT_EQ(ParseLine(line)["text"], "n1");

    // Another user cuts the section short. This process does not touch it
    // any more: it lets go of it and makes the ring anew once the reader has
    // let go too.
    ASSERT_EQ(truncate(ring.File().c_str(), 0), 0);
    bool noticed = false;
    while (!noticed && tail.ReadLine(&line))
        noticed = line ==
                  "The log ring was cut short, overwritten or had its name taken by another "
                  "process; nothing more is read from it.";
    ASSERT_TRUE(noticed);
    ASSERT_TRUE(writer.Close());
    bool reopened = false;
    for (int i = 0; i < 1000 && !reopened; ++i) {
        reopened = writer.Open(false);
        if (!reopened) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(reopened);
    ASSERT_TRUE(writer.Write(NumberedRecord(2)));
    EXPECT_EQ(TheOneRecordText(&tail), "n2");
}
