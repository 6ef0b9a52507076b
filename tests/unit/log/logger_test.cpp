// The process logger: configuration, the record it builds in each mode,
// log calls racing reconfiguration and shutdown, and the library start/stop.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "runtime/KaCommon.h"
#include "runtime/KaSafeStr.h"
#include "runtime/log/KaFileLogReader.h"
#include "runtime/log/KaLogRingReader.h"
#include "runtime/log/KaLogger.h"

namespace {

// Builds names that are unique to the tag and this process id, so parallel test processes never
// share a ring section, its mutex, the file-log mutex or the temporary file. For example, tag
// "same" in process 1234 gives the section "{KaTestLoggerRing-same-1234}". The ring params hold
// pointers into the section and ringMutex strings, so they stay valid only while this object
// lives.
struct PrivateNames {
    explicit PrivateNames(const char* tag) {
        std::string suffix = std::string(tag) + "-" + std::to_string(getpid());
        section = "{KaTestLoggerRing-" + suffix + "}";
        ringMutex = "{KaTestLoggerRingMutex-" + suffix + "}";
        fileMutex = "{KaTestLoggerFile-" + suffix + "}";
        file = ::testing::TempDir() + "logger-" + suffix + ".dat";
        ring.sectionName = section.c_str();
        ring.mutexName = ringMutex.c_str();
        ring.capacity = 128;
        // Removes any file left by an earlier process with the same id, so file-mode tests that
        // count records start from an empty log.
        unlink(file.c_str());
    }
    ~PrivateNames() { unlink(file.c_str()); }
    std::string section, ringMutex, fileMutex, file;
    KaLogRingParams ring;
};

// Zero-initialises the config so that every field not set here is zero. Ring and off configs use
// the default path.
KaLoggerConfig Config(uint32_t mode, const std::string& path = "") {
    KaLoggerConfig config{};
    config.u4Mode = mode;
    KaStrCopy(config.szPath, sizeof(config.szPath), path.c_str());
    return config;
}

}  // namespace

TEST(Logger, StartsOffAndSameConfigurationChangesNothing) {
    PrivateNames names("same");
    // A new logger is off until Configure is called.
    CKaLogger logger(names.ring, names.fileMutex.c_str());
    EXPECT_EQ(logger.Mode(), KA_LOGGER_OFF);
    KaLoggerConfig ring = Config(KA_LOGGER_RING);
    ASSERT_EQ(logger.Configure(&ring), KA_OK);
    EXPECT_EQ(logger.Mode(), KA_LOGGER_RING);
    KaRingHeader* header = logger.Ring().Queue()->Header();
    ASSERT_NE(header, nullptr);
    // A second Configure with an unchanged config must keep the same header pointer, which shows
    // the section was not mapped again.
    ASSERT_EQ(logger.Configure(&ring), KA_OK);
    EXPECT_EQ(logger.Ring().Queue()->Header(), header);  // not reopened
    EXPECT_TRUE(logger.Ring().IsOpen());
}

TEST(Logger, FailedOpenKeepsThePreviousMode) {
    PrivateNames names("fail");
    KaLogRingParams bad = names.ring;
    bad.capacity = 3;  // never attaches
    CKaLogger logger(bad, names.fileMutex.c_str());
    KaLoggerConfig ring = Config(KA_LOGGER_RING);
    // The ring open fails here, and the mode stays off rather than going to a half-open ring.
    EXPECT_EQ(logger.Configure(&ring), KA_E_INVALID_PARAM);
    EXPECT_EQ(logger.Mode(), KA_LOGGER_OFF);
    // A file under a directory that does not exist cannot be created, so this switch fails the
    // same way.
    KaLoggerConfig file = Config(KA_LOGGER_FILE, "/nonexistent-dir/x/KaLogX.dat");
    EXPECT_EQ(logger.Configure(&file), KA_E_INVALID_PARAM);
    EXPECT_EQ(logger.Mode(), KA_LOGGER_OFF);
    KaLoggerConfig good = Config(KA_LOGGER_FILE, names.file);
    EXPECT_EQ(logger.Configure(&good), KA_OK);
    EXPECT_EQ(logger.Mode(), KA_LOGGER_FILE);
    // A failed switch away from a working file mode keeps the file mode and its open file.
    EXPECT_EQ(logger.Configure(&ring), KA_E_INVALID_PARAM);
    EXPECT_EQ(logger.Mode(), KA_LOGGER_FILE);
    // The file log is still written after the failed switch.
    logger.Log(LOG_LEVEL_TRACE, "a.cpp", 1, "still written");
    KaFileLogContents contents;
    ASSERT_EQ(KaReadFileLog(names.file.c_str(), &contents), KA_OK);
    ASSERT_EQ(contents.records.size(), 1u);
    EXPECT_STREQ(contents.records[0].szText, "still written");
}

TEST(Logger, FailedSwitchLeavesTheRingWorking) {
    PrivateNames names("switch");
    CKaLogger logger(names.ring, names.fileMutex.c_str());
    KaLoggerConfig ring = Config(KA_LOGGER_RING);
    ASSERT_EQ(logger.Configure(&ring), KA_OK);
    KaLoggerConfig file = Config(KA_LOGGER_FILE, "/nonexistent-dir/x/KaLogX.dat");
    EXPECT_EQ(logger.Configure(&file), KA_E_INVALID_PARAM);
    EXPECT_EQ(logger.Mode(), KA_LOGGER_RING);
    ASSERT_TRUE(logger.Ring().IsOpen());
    // Configuring ring mode again while already in ring mode succeeds and keeps the ring.
    EXPECT_EQ(logger.Configure(&ring), KA_OK);
    logger.Log(LOG_LEVEL_TRACE, "a.cpp", 1, "after the failed switch");
    KaLogRingReader reader;
    ASSERT_EQ(reader.Open(names.section.c_str(), false), KA_OK);
    KaLogRecord record;
    // The ring holds exactly the one record written after the failed switch.
    ASSERT_EQ(reader.Read(&record, 1), 1u);
    EXPECT_STREQ(record.szText, "after the failed switch");
}

TEST(Logger, FileModeLeavesTheProcessFieldsZero) {
    PrivateNames names("filemode");
    CKaLogger logger(names.ring, names.fileMutex.c_str());
    KaLoggerConfig file = Config(KA_LOGGER_FILE, names.file);
    ASSERT_EQ(logger.Configure(&file), KA_OK);
    logger.Log(LOG_LEVEL_ERROR, "src/file.cpp", 42, "u4Result = E0600003");
    KaLoggerConfig off = Config(KA_LOGGER_OFF);
    ASSERT_EQ(logger.Configure(&off), KA_OK);
    // Logged after the switch to off, so this line must not reach the file; the single-record
    // check below depends on it.
    logger.Log(LOG_LEVEL_ERROR, "src/file.cpp", 43, "not written");

    KaFileLogContents contents;
    ASSERT_EQ(KaReadFileLog(names.file.c_str(), &contents), KA_OK);
    ASSERT_TRUE(contents.headerValid);
    ASSERT_EQ(contents.records.size(), 1u);
    const KaLogRecord& r = contents.records[0];
    EXPECT_EQ(r.u4Level, LOG_LEVEL_ERROR);
    EXPECT_EQ(r.u4Line, 42u);
    EXPECT_STREQ(r.szText, "u4Result = E0600003");
    EXPECT_STREQ(r.szSourceFile, "src/file.cpp");
    EXPECT_EQ(r.u4ProcessId, static_cast<uint32_t>(getpid()));
    uint64_t time = r.u8Time, time2 = r.u8Time2;  // packed fields: copy before comparing
    // In file mode both time fields carry the same value.
    EXPECT_EQ(time, time2);
    const auto* bytes = reinterpret_cast<const uint8_t*>(&r);
    // Every byte from offset 4264 to the end of the record must be zero. ASSERT stops at the first
    // nonzero byte and reports its offset.
    for (size_t i = 4264; i < sizeof(r); ++i) ASSERT_EQ(bytes[i], 0) << "offset " << i;
}

TEST(Logger, RingRecordCarriesTheProcessFields) {
    PrivateNames names("ringrecord");
    CKaLogger logger(names.ring, names.fileMutex.c_str());
    KaLogRecord record;
    // BuildRecord is called directly so the ring-mode record can be checked without opening any
    // ring.
    logger.BuildRecord(KA_LOGGER_RING, 1, "a.cpp", 7, "x", &record);
    KaLogProcessInfo info;
    KaFillProcessInfo(&info);
    EXPECT_EQ(record.u4Tag, 32u);
    EXPECT_STREQ(record.szExeName, info.szExeName);
    EXPECT_STREQ(record.szUserName, info.szUserName);
    // The executable name must match this test binary, so KaFillProcessInfo is checked against a
    // known value and not only against itself.
    EXPECT_STREQ(record.szExeName, "log_logger_test");
    EXPECT_EQ(info.u4Tag, 32u);
}

TEST(Logger, LongTextIsCutToTheRecordField) {
    PrivateNames names("cut");
    CKaLogger logger(names.ring, names.fileMutex.c_str());
    std::string text(5000, 'x');
    KaLogRecord record;
    logger.BuildRecord(KA_LOGGER_FILE, 1, "a.cpp", 7, text.c_str(), &record);
    // A 5000-character text is cut to 4103 characters, not rejected.
    EXPECT_EQ(std::strlen(record.szText), 4103u);
}

// Log calls from several threads while the logger is reconfigured and
// finally uninstalled and destroyed: nothing may touch a closed ring, a
// closed file or the freed logger (the sanitizer run checks this).
TEST(Logger, LogCallsRaceConfigureAndShutdownSafely) {
    PrivateNames names("race");
    // Allocated with new because it is deleted while the threads are still logging.
    auto* logger = new CKaLogger(names.ring, names.fileMutex.c_str());
    // Installs this logger process-wide; the returned logger is put back later.
    ILogger* previous = KaLogInstall(logger);
    std::atomic<bool> stop{false};
    std::atomic<uint64_t> calls{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            while (!stop.load()) {
                KA_LOG(LOG_LEVEL_TRACE, "racing %d", 1);
                calls.fetch_add(1);
            }
        });
    }
    KaLoggerConfig configs[] = {Config(KA_LOGGER_RING), Config(KA_LOGGER_FILE, names.file),
                                Config(KA_LOGGER_OFF)};
    // Cycles ring, file and off ten times each. Results are ignored because only memory safety
    // under the racing log calls is being checked.
    for (int i = 0; i < 30; ++i) logger->Configure(&configs[i % 3]);
    KaLoggerConfig ring = Config(KA_LOGGER_RING);
    ASSERT_EQ(logger->Configure(&ring), KA_OK);
    // Uninstall while the threads still log, then destroy.
    EXPECT_EQ(KaLogInstall(previous), logger);
    // Deleted only after it was uninstalled; the threads keep calling KA_LOG.
    delete logger;
    uint64_t seen = calls.load();
    while (calls.load() < seen + 100) std::this_thread::yield();
    stop.store(true);
    for (auto& t : threads) t.join();
    EXPECT_GT(calls.load(), 0u);
}

TEST(LibraryStart, LoggerLivesFromFirstStartToLastStop) {
    // The library must not already be started, because the counts below assume this test does the
    // first start.
    ASSERT_EQ(KaCommonRefCount(), 0u);
    EXPECT_EQ(LoggerGet(), nullptr);
    ASSERT_EQ(KaCommonInit(), KA_OK);
    ASSERT_EQ(KaCommonInit(), KA_OK);
    ASSERT_NE(LoggerGet(), nullptr);
    if (LoggerGet()->Mode() == KA_LOGGER_RING) {
        // Our record reaches the machine-wide ring.
        KaLogRingReader reader;
        ASSERT_EQ(reader.Open(KA_LOG_RING_SECTION, false), KA_OK);
        // The commit index read before and after the log call brackets the slots our record can
        // occupy. Other processes may also write to the machine-wide ring, so the range is
        // searched for our text.
        uint32_t before = reader.Queue().Header()->u4Commit;
        KA_LOG(LOG_LEVEL_TRACE, "library start reached the ring %d", getpid());
        uint32_t after = reader.Queue().Header()->u4Commit;
        bool found = false;
        std::string expected = "library start reached the ring " + std::to_string(getpid());
        // Uses != rather than < so the search still works when the 32-bit index wraps between
        // before and after.
        for (uint32_t i = before; i != after && !found; ++i) {
            found = expected == reader.Queue().Slot(i)->szText;
        }
        EXPECT_TRUE(found);
    } else {
        // Without room for the machine-wide ring the logger stays off.
        EXPECT_EQ(LoggerGet()->Mode(), KA_LOGGER_OFF);
    }
    EXPECT_EQ(KaCommonFinal(), KA_OK);
    // Two starts need two stops: after the first stop the logger still exists.
    EXPECT_NE(LoggerGet(), nullptr);
    EXPECT_EQ(KaCommonFinal(), KA_OK);
    EXPECT_EQ(LoggerGet(), nullptr);
    // A stop with no start left to match fails instead of going below zero.
    EXPECT_EQ(KaCommonFinal(), KA_E_NOT_STARTED);
    // Logging once the library is stopped must do nothing and must not crash.
    KA_LOG(LOG_LEVEL_TRACE, "after stop: nothing happens");
}
