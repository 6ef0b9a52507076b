// The file log writer on real files: header, frames, several writer
// processes, the writer table, the trim and damaged headers.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "held_lock.h"
#include "runtime/KaObjectNames.h"
#include "runtime/KaSync.h"
#include "runtime/KaSystem.h"
#include "runtime/log/KaFileLogReader.h"
#include "runtime/log/KaFileLogger.h"
#include "runtime/log/KaLogger.h"
#include "test_process.h"

namespace {

// Gives each test a log path and a mutex name of its own. Both carry the tag and the process id,
// so tests running in parallel never share a file or a lock.
struct PrivateFile {
    explicit PrivateFile(const char* tag) {
        std::string suffix = std::string(tag) + "-" + std::to_string(getpid());
        path = ::testing::TempDir() + "filelog-" + suffix + ".dat";
        mutex = "{KaTestFileLog-" + suffix + "}";
        // Removes any file left by an earlier run with the same pid, so the writer starts from no
        // file.
        unlink(path.c_str());
    }
    ~PrivateFile() { unlink(path.c_str()); }
    std::string path;
    std::string mutex;
};

KaLogRecord NumberedRecord(uint32_t n) {
    KaLogRecord record{};
    record.u4Level = 1;
    record.u4ProcessId = KaGetCurrentProcessId();
    // The line field carries the record's number, which the tests use to check order and to
    // rebuild the expected record.
    record.u4Line = n;
    std::snprintf(record.szText, sizeof(record.szText), "file record %u", n);
    return record;
}

// The file that holds the named mutex `name` while anybody has it open.
std::string MutexFile(const std::string& name) {
    char full[KA_OBJECT_NAME_CAPACITY] = {};
    char posix[256] = {};
    // The logical name is first turned into the full mutex name, then into the POSIX object name.
    // The object lives under /dev/shm, so the test can see whether it still exists.
    KaMutexName(0, name.c_str(), full, sizeof(full));
    KaPosixObjectName(full, "mtx", posix, sizeof(posix));
    return std::string("/dev/shm") + posix;
}

std::vector<uint8_t> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)),
                                std::istreambuf_iterator<char>());
}

void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

LogFileHeader HeaderOf(const std::string& path) {
    LogFileHeader h{};
    std::vector<uint8_t> bytes = ReadFile(path);
    // A file shorter than a header yields an all-zero header, and the checks then fail on its
    // fields instead of reading past the data.
    if (bytes.size() >= sizeof(h)) std::memcpy(&h, bytes.data(), sizeof(h));
    return h;
}

// Writes a file holding `count` copies of one valid frame, numbered through
// the header only (every copy decodes to the same record).
void CraftFile(const PrivateFile& file, uint32_t count, std::vector<uint8_t>* frameOut) {
    {
        // The writer lives in its own scope, so it is closed before the file is read back.
        CKaFileLogger writer(file.mutex.c_str());
        ASSERT_TRUE(writer.Open(file.path.c_str(), 0));
        ASSERT_TRUE(writer.Write(NumberedRecord(7)));
    }
    std::vector<uint8_t> bytes = ReadFile(file.path);
    LogFileHeader h;
    std::memcpy(&h, bytes.data(), sizeof(h));
    // The file holds one frame, so the header's byte total is exactly that frame's size after the
    // 2048-byte header.
    std::vector<uint8_t> frame(bytes.begin() + 2048, bytes.begin() + 2048 + h.u4TotalBytes);
    bytes.resize(2048);
    for (uint32_t i = 0; i < count; ++i) bytes.insert(bytes.end(), frame.begin(), frame.end());
    h.u4Count = count;
    // Count and byte total are set to match the copies, and the checksum is recomputed so the
    // crafted header passes validation.
    h.u4TotalBytes = static_cast<uint32_t>(frame.size() * count);
    h.u4Checksum = LogHeaderChecksum(h);
    std::memcpy(bytes.data(), &h, sizeof(h));
    WriteFile(file.path, bytes);
    *frameOut = frame;
}

}  // namespace

TEST(FileLogger, NewFileStartsWithHeaderThenTheFirstFrame) {
    PrivateFile file("new");
    CKaFileLogger writer(file.mutex.c_str());
    ASSERT_TRUE(writer.Open(file.path.c_str(), 0));
    // Open alone writes only the 2048-byte header and no frame.
    EXPECT_EQ(ReadFile(file.path).size(), 2048u);
    ASSERT_TRUE(writer.Write(NumberedRecord(1)));
    std::vector<uint8_t> bytes = ReadFile(file.path);
    ASSERT_GT(bytes.size(), 2048u + 8u);
    // The first frame starts right after the header with the marker byte.
    EXPECT_EQ(bytes[2048], 0xDA);
    LogFileHeader h = HeaderOf(file.path);
    EXPECT_EQ(h.u4Count, 1u);
    // The byte total covers everything after the header, here the single frame.
    EXPECT_EQ(h.u4TotalBytes, bytes.size() - 2048);
    EXPECT_EQ(h.u4Checksum, LogHeaderChecksum(h));
    EXPECT_EQ(h.u4OsFlag, 1u);
    EXPECT_TRUE(h.u4Bitness == 64 || h.u4Bitness == 32);
    // The first write records this process in the writer table, with its pid and the test
    // executable's name.
    ASSERT_EQ(h.u4WriterCount, 1u);
    EXPECT_EQ(h.writers[0].u4ProcessId, static_cast<uint32_t>(getpid()));
    EXPECT_STREQ(h.writers[0].szExeName, "log_file_test");

    KaFileLogContents contents;
    ASSERT_EQ(KaReadFileLog(file.path.c_str(), &contents), KA_OK);
    ASSERT_EQ(contents.records.size(), 1u);
    KaLogRecord expected = NumberedRecord(1);
    EXPECT_EQ(std::memcmp(&contents.records[0], &expected, sizeof(expected)), 0);
}

TEST(FileLogger, OpenLimitsTheMaximumAndReopensOnlyForAnotherPath) {
    PrivateFile file("open");
    PrivateFile other("open2");
    CKaFileLogger writer(file.mutex.c_str());
    // A maximum of 0 or one above 32767 falls back to 20480; 32767 and below are kept. For
    // example, 40000 and 32768 both give 20480.
    struct Case {
        uint32_t asked, used;
    } cases[] = {{40000, 20480}, {0, 20480}, {32768, 20480}, {32767, 32767}, {100, 100}};
    for (const Case& c : cases) {
        ASSERT_TRUE(writer.Open(file.path.c_str(), c.asked));
        EXPECT_EQ(writer.Maximum(), c.used) << c.asked;
    }
    ASSERT_TRUE(writer.Write(NumberedRecord(1)));
    // Same path: the file is not reopened, so replacing it on disk is not seen.
    unlink(file.path.c_str());
    // Opening the same path again only updates the maximum. The writer keeps its existing handle,
    // so the write lands in the unlinked file and no new file appears.
    ASSERT_TRUE(writer.Open(file.path.c_str(), 50));
    EXPECT_EQ(writer.Maximum(), 50u);
    ASSERT_TRUE(writer.Write(NumberedRecord(2)));
    EXPECT_FALSE(std::ifstream(file.path).good());
    ASSERT_TRUE(writer.Open(other.path.c_str(), 50));
    ASSERT_TRUE(writer.Write(NumberedRecord(3)));
    EXPECT_EQ(HeaderOf(other.path).u4Count, 1u);
    // After Close(false) the writer has no file, and a write reports KA_E_NOT_INITIALIZED.
    writer.Close(false);
    EXPECT_FALSE(writer.Write(NumberedRecord(4)));
    EXPECT_EQ(writer.LastResult(), KA_E_NOT_INITIALIZED);
}

TEST(FileLogger, FailedWriteReleasesTheMutex) {
    PrivateFile file("release");
    CKaFileLogger writer(file.mutex.c_str());
    // Writes fail because nothing is open. The second write would block if the first had kept the
    // mutex.
    EXPECT_FALSE(writer.Write(NumberedRecord(1)));  // not open
    EXPECT_FALSE(writer.Write(NumberedRecord(2)));
    bool taken = false;
    std::thread other([&] {
        KaHandle mutex = nullptr;
        // Another thread opens the same named mutex and waits at most 1000 ms; taking it proves
        // that the failed writes released it.
        ASSERT_EQ(KaCreateMutex(nullptr, file.mutex.c_str(), nullptr, &mutex), KA_OK);
        taken = KaWaitObject(mutex, 1000) == KA_OK;
        if (taken) KaReleaseMutex(mutex);
        KaCloseHandle(mutex);
    });
    other.join();
    EXPECT_TRUE(taken);
}

// Another process holds the file's lock (another user's process, say): a
// write waits a bounded time and drops its record, the next ones drop
// theirs at once, and once the lock is let go records land again.
TEST(FileLogger, ALockAnotherProcessHoldsDropsRecordsUntilItIsLetGo) {
    PrivateFile file("held");
    CKaFileLogger writer(file.mutex.c_str());
    ASSERT_TRUE(writer.Open(file.path.c_str(), 0));
    ASSERT_TRUE(writer.Write(NumberedRecord(1)));
    HeldLock other;
    ASSERT_TRUE(other.Hold(file.mutex));
    alarm(60);  // a wait without end would end the test here
    // Record 2 waits out the bounded time and is dropped; record 3 is dropped at once.
    EXPECT_FALSE(writer.Write(NumberedRecord(2)));
    EXPECT_FALSE(writer.Write(NumberedRecord(3)));
    // Once the other holder lets go, the next write lands again.
    other.LetGo();
    EXPECT_TRUE(writer.Write(NumberedRecord(4)));
    alarm(0);
    writer.Close(true);
    KaFileLogContents contents;
    ASSERT_EQ(KaReadFileLog(file.path.c_str(), &contents), KA_OK);
    // Only records 1 and 4 reach the file, in that order.
    ASSERT_EQ(contents.records.size(), 2u);
    EXPECT_EQ(contents.records[0].u4Line, 1u);
    EXPECT_EQ(contents.records[1].u4Line, 4u);
}

TEST(FileLogger, TwoWriterProcessesShareOneFile) {
    PrivateFile file("two");
    const uint32_t perProcess = 300;
    std::vector<pid_t> children;
    // Two children write 300 records each, numbered 0 to 299, through separate writers on one file
    // and one mutex.
    for (int p = 0; p < 2; ++p) {
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            bool ok = false;
            {
                // Closed before _exit, which runs no destructors.
                CKaFileLogger writer(file.mutex.c_str());
                // Writing stops at the first failure, and the exit code reports whether all 300
                // writes succeeded.
                ok = writer.Open(file.path.c_str(), 0);
                for (uint32_t i = 0; ok && i < perProcess; ++i)
                    ok = writer.Write(NumberedRecord(i));
            }
            _exit(ok ? 0 : 1);
        }
        children.push_back(pid);
    }
    for (pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    // With both children gone, the mutex's backing file no longer exists.
    EXPECT_FALSE(std::filesystem::exists(MutexFile(file.mutex)))
        << "the writers closed what they opened";
    KaFileLogContents contents;
    ASSERT_EQ(KaReadFileLog(file.path.c_str(), &contents), KA_OK);
    ASSERT_TRUE(contents.headerValid);
    EXPECT_EQ(contents.header.u4Count, 2 * perProcess);
    EXPECT_EQ(contents.badFrames, 0u);
    ASSERT_EQ(contents.records.size(), 2 * perProcess);
    // nextLine keeps, per process id, the next line number expected, so interleaving between
    // processes is allowed but gaps or reordering within one process are not.
    std::map<uint32_t, uint32_t> nextLine;
    for (const KaLogRecord& r : contents.records) {
        // Each process's records arrive complete and in its own order.
        EXPECT_EQ(r.u4Line, nextLine[r.u4ProcessId]++);
    }
    // Exactly two process ids appear, one per child, matching the two entries in the writer table.
    EXPECT_EQ(nextLine.size(), 2u);
    EXPECT_EQ(contents.header.u4WriterCount, 2u);

    // The separate decode tool must agree with the in-process reader on the same file.
    TestProcess decode;
    ASSERT_TRUE(decode.Start({KA_LOGDECODE_PATH, file.path}));
    int status = 0;
    std::vector<std::string> lines = SplitLines(decode.ReadAllAndWait(&status));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    ASSERT_FALSE(lines.empty());
    // The last output line sums up frames, decoded records and bad frames: 600 of each, none bad.
    EXPECT_EQ(lines.back(), "frames=600 decoded=600 bad=0");
    // rfind with position 0 checks that the first line starts with the header's count of 600.
    EXPECT_EQ(lines.front().rfind("count=600 ", 0), 0u) << lines.front();
}

TEST(FileLogger, SeventeenthWriterReplacesTheOldestEntryInsideTheTable) {
    PrivateFile file("writers");
    CKaFileLogger writer(file.mutex.c_str());
    ASSERT_TRUE(writer.Open(file.path.c_str(), 0));
    ASSERT_TRUE(writer.Write(NumberedRecord(0)));
    // Fill the table with sixteen other processes.
    {
        // The header is edited directly on disk, bypassing the writer, to fill the table.
        int fd = open(file.path.c_str(), O_RDWR);
        ASSERT_GE(fd, 0);
        LogFileHeader h{};
        ASSERT_EQ(pread(fd, &h, sizeof(h), 0), static_cast<ssize_t>(sizeof(h)));
        for (uint32_t i = 0; i < 16; ++i) {
            std::memset(&h.writers[i], 0, sizeof(h.writers[i]));
            // These sixteen pids replace every entry, including this process's own, so the next
            // write must add it again.
            h.writers[i].u4ProcessId = 0x70000000 + i;
            std::snprintf(h.writers[i].szExeName, sizeof(h.writers[i].szExeName), "w%u", i);
        }
        h.u4WriterCount = 16;
        ASSERT_EQ(pwrite(fd, &h, sizeof(h), 0), static_cast<ssize_t>(sizeof(h)));
        close(fd);
    }
    LogFileHeader before = HeaderOf(file.path);
    // The table is full, so the write drops the oldest entry at index 0, shifts the other fifteen
    // down one slot and puts this process last.
    ASSERT_TRUE(writer.Write(NumberedRecord(1)));
    LogFileHeader after = HeaderOf(file.path);
    EXPECT_EQ(after.u4WriterCount, 16u);
    // Entries 1 to 15 moved to slots 0 to 14, which leaves pids 0x70000001 to 0x7000000F there.
    for (uint32_t i = 0; i < 15; ++i) EXPECT_EQ(after.writers[i].u4ProcessId, 0x70000001 + i);
    EXPECT_EQ(after.writers[15].u4ProcessId, static_cast<uint32_t>(getpid()));
    // Nothing past the table was touched.
    EXPECT_EQ(after.u4OsBuild, before.u4OsBuild);
    EXPECT_EQ(std::memcmp(after.filler1, before.filler1, sizeof(after.filler1)), 0);
    // Writing again keeps our single entry.
    ASSERT_TRUE(writer.Write(NumberedRecord(2)));
    LogFileHeader again = HeaderOf(file.path);
    // The second write finds this process already in the table and leaves every entry as it was.
    EXPECT_EQ(std::memcmp(again.writers, after.writers, sizeof(again.writers)), 0);
}

TEST(FileLogger, HeaderWithoutOsFieldsGetsThemOnTheNextWrite) {
    PrivateFile file("osflag");
    CKaFileLogger writer(file.mutex.c_str());
    ASSERT_TRUE(writer.Open(file.path.c_str(), 0));
    ASSERT_TRUE(writer.Write(NumberedRecord(0)));
    {
        int fd = open(file.path.c_str(), O_RDWR);
        LogFileHeader h{};
        ASSERT_EQ(pread(fd, &h, sizeof(h), 0), static_cast<ssize_t>(sizeof(h)));
        // Clearing the OS flag marks the OS fields as unset, and the major version gets a value
        // the real system will not report.
        h.u4OsFlag = 0;
        h.u4OsMajor = 0xDEAD;
        // A second writer entry is added, so the test can show that the table is restarted too.
        h.writers[1].u4ProcessId = 12345;
        h.u4WriterCount = 2;
        ASSERT_EQ(pwrite(fd, &h, sizeof(h), 0), static_cast<ssize_t>(sizeof(h)));
        close(fd);
    }
    // This write sees the cleared flag, fills the OS fields from the running system and restarts
    // the table with this process alone.
    ASSERT_TRUE(writer.Write(NumberedRecord(1)));
    LogFileHeader h = HeaderOf(file.path);
    uint32_t major = 0, minor = 0, build = 0;
    KaGetOsVersion(&major, &minor, &build);
    EXPECT_EQ(h.u4OsFlag, 1u);
    EXPECT_EQ(h.u4OsMajor, major);
    EXPECT_EQ(h.u4OsMinor, minor);
    EXPECT_EQ(h.u4OsBuild, build);
    ASSERT_EQ(h.u4WriterCount, 1u);
    EXPECT_EQ(h.writers[0].u4ProcessId, static_cast<uint32_t>(getpid()));
}

TEST(FileLogger, UntrustworthyHeaderIsStartedAfresh) {
    struct Case {
        const char* what;
        void (*damage)(LogFileHeader*);
    } cases[] = {
        {"magic", [](LogFileHeader* h) { h->szMagic2[0] = 'Z'; }},
        {"checksum", [](LogFileHeader* h) { h->u4Checksum ^= 0x10; }},
        {"byte total past the end",
         [](LogFileHeader* h) {
             // The checksum is recomputed so that only the byte total, which now runs past the
             // file's end, makes the header untrustworthy.
             h->u4TotalBytes += 100000;
             h->u4Checksum = LogHeaderChecksum(*h);
         }},
    };
    for (const Case& c : cases) {
        // Each case starts from a new file with three good records.
        PrivateFile file("damaged");
        {
            CKaFileLogger writer(file.mutex.c_str());
            ASSERT_TRUE(writer.Open(file.path.c_str(), 0));
            for (uint32_t i = 0; i < 3; ++i) ASSERT_TRUE(writer.Write(NumberedRecord(i)));
        }
        std::vector<uint8_t> bytes = ReadFile(file.path);
        LogFileHeader h;
        std::memcpy(&h, bytes.data(), sizeof(h));
        // Only the header is damaged; the three frames after it stay intact.
        c.damage(&h);
        std::memcpy(bytes.data(), &h, sizeof(h));
        WriteFile(file.path, bytes);

        // A new writer opens the damaged file. Its first write discards the old contents and
        // starts a fresh header.
        CKaFileLogger writer(file.mutex.c_str());
        ASSERT_TRUE(writer.Open(file.path.c_str(), 0)) << c.what;
        ASSERT_TRUE(writer.Write(NumberedRecord(9))) << c.what;
        KaFileLogContents contents;
        ASSERT_EQ(KaReadFileLog(file.path.c_str(), &contents), KA_OK);
        // The rebuilt header is valid and counts only record 9, so none of the three old records
        // survive.
        ASSERT_TRUE(contents.headerValid) << c.what;
        EXPECT_EQ(contents.header.u4Count, 1u) << c.what;
        ASSERT_EQ(contents.records.size(), 1u) << c.what;
        EXPECT_EQ(contents.records[0].u4Line, 9u) << c.what;
    }
}

TEST(FileLogger, TrimKeepsTheMaximumOnceTheCountReachesTheLimit) {
    PrivateFile file("trim");
    std::vector<uint8_t> frame;
    // The file is crafted one record short of the trim limit, so the count reaches the limit only
    // after the next write.
    CraftFile(file, KA_FILE_LOG_TRIM_AT - 1, &frame);
    CKaFileLogger writer(file.mutex.c_str());
    ASSERT_TRUE(writer.Open(file.path.c_str(), 0));
    ASSERT_TRUE(writer.Write(NumberedRecord(1)));  // 32768 records: no trim yet
    EXPECT_EQ(HeaderOf(file.path).u4Count, KA_FILE_LOG_TRIM_AT);
    // The trim keeps the most recent 20480 records, the default maximum, and then appends one
    // more, giving 20481.
    ASSERT_TRUE(writer.Write(NumberedRecord(2)));  // finds 32768: keeps 20480, appends
    KaFileLogContents contents;
    ASSERT_EQ(KaReadFileLog(file.path.c_str(), &contents), KA_OK);
    ASSERT_TRUE(contents.headerValid);
    EXPECT_EQ(contents.header.u4Count, 20481u);
    EXPECT_EQ(contents.badFrames, 0u);
    ASSERT_EQ(contents.records.size(), 20481u);
    EXPECT_EQ(contents.records[20479].u4Line, 1u);
    EXPECT_EQ(contents.records[20480].u4Line, 2u);
    // The file is cut to the header plus the byte total, so the dropped frames leave no tail
    // behind.
    EXPECT_EQ(ReadFile(file.path).size(), 2048u + contents.header.u4TotalBytes);
}

TEST(FileLogger, TrimMeetingADamagedFrameEmptiesTheLog) {
    PrivateFile file("trimbad");
    std::vector<uint8_t> frame;
    // The file already holds the limit's count, so the very next write trims.
    CraftFile(file, KA_FILE_LOG_TRIM_AT, &frame);
    std::vector<uint8_t> bytes = ReadFile(file.path);
    bytes[2048 + frame.size() * 5] = 0x00;  // sixth frame loses its marker
    WriteFile(file.path, bytes);
    CKaFileLogger writer(file.mutex.c_str());
    ASSERT_TRUE(writer.Open(file.path.c_str(), 0));
    // The trim meets the frame with no marker and drops everything, so only record 5 is left.
    ASSERT_TRUE(writer.Write(NumberedRecord(5)));
    KaFileLogContents contents;
    ASSERT_EQ(KaReadFileLog(file.path.c_str(), &contents), KA_OK);
    EXPECT_EQ(contents.header.u4Count, 1u);
    ASSERT_EQ(contents.records.size(), 1u);
    EXPECT_EQ(contents.records[0].u4Line, 5u);
}

TEST(FileLogger, DecodeToolRefusesAFileWithoutHeader) {
    PrivateFile file("nohdr");
    // 4096 bytes of one repeated value cannot form a valid header.
    WriteFile(file.path, std::vector<uint8_t>(4096, 0x41));
    TestProcess decode;
    ASSERT_TRUE(decode.Start({KA_LOGDECODE_PATH, file.path}));
    int status = 0;
    decode.ReadAllAndWait(&status);
    // Exit code 2 is the tool's answer for a file without a usable header, as opposed to 0 on
    // success.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2);
}

// Damaged record bytes are reported as bad frames by the reader; the reader
// never reads past the file and the writer carries on appending after them.
TEST(FileLogger, DamagedRecordsAreCountedNotTrusted) {
    PrivateFile file("damagedrecords");
    {
        CKaFileLogger writer(file.mutex.c_str());
        ASSERT_TRUE(writer.Open(file.path.c_str(), 0));
        for (uint32_t i = 0; i < 20; ++i) ASSERT_TRUE(writer.Write(NumberedRecord(i)));
    }
    std::vector<uint8_t> original = ReadFile(file.path);
    // A fixed seed makes the 200 damaged copies the same on every run.
    uint32_t seed = 99;
    for (int round = 0; round < 200; ++round) {
        std::vector<uint8_t> bytes = original;
        seed = seed * 1103515245u + 12345u;
        // The offset always falls in the frame area from byte 2048 to the end, so the header stays
        // valid.
        size_t at = 2048 + (seed >> 8) % (bytes.size() - 2048);
        // The XOR value ranges from 1 to 128 and is never zero, so the chosen byte always changes.
        bytes[at] ^= static_cast<uint8_t>(1 + (seed & 0x7F));
        WriteFile(file.path, bytes);
        KaFileLogContents contents;
        ASSERT_EQ(KaReadFileLog(file.path.c_str(), &contents), KA_OK);
        ASSERT_TRUE(contents.headerValid);
        EXPECT_GE(contents.badFrames, 1u) << "byte " << at;
        // At least one of the 20 records must be lost, since some frame was damaged.
        EXPECT_LT(contents.records.size(), 20u);
        for (const KaLogRecord& r : contents.records) {
            KaLogRecord expected = NumberedRecord(r.u4Line);
            // The process id is copied from the record itself, so the comparison checks the line
            // and the text bytes that NumberedRecord fills.
            expected.u4ProcessId = r.u4ProcessId;
            EXPECT_EQ(std::memcmp(&r, &expected, sizeof(r)), 0);
        }
    }
}

namespace {

mode_t ModeOf(const std::string& path) {
    struct stat st {};
    // Keeps the permission bits together with setuid, setgid and sticky, and returns 0 when stat
    // fails.
    return stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

}  // namespace

// A link at the log's path, as another user could place in a folder they
// may write to, pointing at a private file of ours.
TEST(FileLogger, ALinkAtTheLogPathIsNeitherFollowedNorOpenedUp) {
    PrivateFile file("link");
    const std::string target = file.path + ".private";
    const std::vector<uint8_t> secret = {'k', 'e', 'e', 'p', ' ', 'o', 'u', 't'};
    WriteFile(target, secret);
    ASSERT_EQ(chmod(target.c_str(), 0600), 0);
    // The log path is a symbolic link to a private 0600 file.
    ASSERT_EQ(symlink(target.c_str(), file.path.c_str()), 0);

    CKaFileLogger writer(file.mutex.c_str());
    // Open refuses the link with KA_E_FILE, and a later write fails because no file is open.
    EXPECT_FALSE(writer.Open(file.path.c_str(), 0));
    EXPECT_EQ(writer.LastResult(), KA_E_FILE);
    EXPECT_FALSE(writer.Write(NumberedRecord(1)));
    // The target keeps both its mode and its content, so the link was neither followed to write
    // nor given a wider mode.
    EXPECT_EQ(ModeOf(target), 0600u);
    EXPECT_EQ(ReadFile(target), secret);
    unlink(target.c_str());
}

// A file made by the logger is shared with every user's processes; one that
// was there keeps the mode its owner gave it, and is written all the same.
TEST(FileLogger, OnlyAFileTheLoggerMadeGetsItsMode) {
    struct Case {
        mode_t before;  // 0: no file yet
        mode_t after;
    };
    // Before 0 means the logger creates the file and it must end up 0666. Existing files of 0600,
    // 0640 and 0644 keep their modes.
    const Case cases[] = {{0, 0666}, {0600, 0600}, {0640, 0640}, {0644, 0644}};
    // A umask of 022 alone would turn a new 0666 file into 0644, so the expected 0666 shows that
    // the logger sets the mode itself.
    const mode_t umaskBefore = umask(022);
    for (const Case& c : cases) {
        PrivateFile file("mode");
        // An existing file is made empty, so the logger still has to write a header into it before
        // the record.
        if (c.before != 0) {
            WriteFile(file.path, {});
            ASSERT_EQ(chmod(file.path.c_str(), c.before), 0);
        }
        CKaFileLogger writer(file.mutex.c_str());
        ASSERT_TRUE(writer.Open(file.path.c_str(), 0)) << std::oct << c.before;
        EXPECT_TRUE(writer.Write(NumberedRecord(1))) << std::oct << c.before;
        // The mode is checked after the write, so a mode change made during writing would also be
        // caught.
        EXPECT_EQ(ModeOf(file.path), c.after) << std::oct << c.before;
        writer.Close(true);
        KaFileLogContents contents;
        ASSERT_EQ(KaReadFileLog(file.path.c_str(), &contents), KA_OK);
        EXPECT_EQ(contents.records.size(), 1u);
    }
    // The earlier umask is restored so later tests in the process see the original one.
    umask(umaskBefore);
}
