// The process's logger: receives the records the log calls build and sends
// them to the shared-memory ring or to the file log, as configured.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>

#include "runtime/KaLog.h"
#include "runtime/KaSync.h"
#include "runtime/log/KaFileLogger.h"
#include "runtime/log/KaShmLogger.h"

enum KaLoggerMode : uint32_t {
    KA_LOGGER_OFF = 0,
    KA_LOGGER_RING = 1,
    KA_LOGGER_FILE = 2,
};

#pragma pack(push, 1)
struct KaLoggerConfig {
    uint32_t u4Mode;    // 1 ring, 2 file, anything else off
    char szPath[2048];  // file mode only; empty: KaLogX.dat beside the executable
};
#pragma pack(pop)
static_assert(sizeof(KaLoggerConfig) == 2052);

class CKaLogger : public ILogger {
  public:
    explicit CKaLogger(const KaLogRingParams& ring = KaLogRingParams(),
                       const char* fileMutexName = KA_FILE_LOG_MUTEX);
    ~CKaLogger() override;
    CKaLogger(const CKaLogger&) = delete;
    CKaLogger& operator=(const CKaLogger&) = delete;

    // config points to a KaLoggerConfig.
    KaResult Configure(const void* config) override;
    void Log(uint32_t level, const char* sourceFile, uint32_t line, const char* text) override;

    uint32_t Mode() const { return mode_.load(); }
    CKaShmLogger& Ring() { return ring_; }
    CKaFileLogger& File() { return file_; }

    // Builds the record a log call produces in the given mode (for the ring
    // the process fields are filled, for the file they stay zero).
    void BuildRecord(uint32_t mode, uint32_t level, const char* sourceFile, uint32_t line,
                     const char* text, KaLogRecord* record) const;

  private:
    CKaShmLogger ring_;
    CKaFileLogger file_;
    KaLoggerConfig config_{};
    KaHandle mutex_ = nullptr;
    KaLogProcessInfo processInfo_{};
    // Log calls in progress, and a flag set while Configure swaps outputs:
    // Configure waits for the calls to leave and calls arriving meanwhile are
    // dropped, so no call writes into a ring or file being closed.
    std::atomic<uint32_t> mode_{KA_LOGGER_OFF};
    std::atomic<uint32_t> active_{0};
    std::atomic<bool> switching_{false};
};

// Fills the process description the ring records carry.
void KaFillProcessInfo(KaLogProcessInfo* info);

// Library start and stop: create the process's logger in ring mode, destroy it.
void LoggerCreate();
void LoggerDestroy();
// The process's logger, or null (for tests and tools).
CKaLogger* LoggerGet();
