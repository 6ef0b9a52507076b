// File-mode log writer: appends compressed, enciphered record frames to
// "KaLogX.dat" (or a given path), shared by every process through a named
// mutex, and cuts the oldest records in one step when the file grows too long.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>

#include "runtime/KaLog.h"
#include "runtime/KaSync.h"
#include "runtime/log/KaFileLogFormat.h"

constexpr const char KA_FILE_LOG_MUTEX[] = "{KaFileLog-D2CE63B8}";
constexpr const char KA_FILE_LOG_NAME[] = "KaLogX.dat";
constexpr uint32_t KA_FILE_LOG_DEFAULT_MAX = 20480;
// At this count the oldest records are cut down to the maximum.
constexpr uint32_t KA_FILE_LOG_TRIM_AT = 32768;
// Said once on stderr when another process cuts the log file short under
// its mapped header: the writer stops writing to it.
constexpr const char KA_FILE_LOG_DAMAGED_NOTICE[] =
    "The file log was cut short by another process; this process no longer writes to it.\n";

class CKaFileLogger {
  public:
    explicit CKaFileLogger(const char* mutexName = KA_FILE_LOG_MUTEX);
    virtual ~CKaFileLogger();
    CKaFileLogger(const CKaFileLogger&) = delete;
    CKaFileLogger& operator=(const CKaFileLogger&) = delete;

    bool Open(const char* path, uint32_t maximum);
    void Close(bool closeMutex);
    bool Write(const KaLogRecord& record);

    bool IsOpen() const { return fd_ >= 0; }
    uint32_t Maximum() const { return maximum_; }
    const char* Path() const { return path_; }
    // Result of the last Open or Write (0 on success). A file cut short
    // under the writer gives KA_ERROR_INVALID_HANDLE and is closed.
    KaResult LastResult() const { return lastResult_; }

  private:
    KaResult OpenFile(const char* path);
    void CloseFile();
    void LoadOsInfo();
    KaResult Trim(LogFileHeader* header);
    void UpdateWriterTable(LogFileHeader* header);
    uint8_t NextRandomByte();

    bool busy_ = false;
    int fd_ = -1;
    LogFileHeader* view_ = nullptr;
    int guard_ = -1;  // of the header's mapping
    bool osLoaded_ = false;
    uint32_t osMajor_ = 0;
    uint32_t osMinor_ = 0;
    uint32_t osBitness_ = 0;
    uint32_t osBuild_ = 0;
    KaLogProcessInfo processInfo_{};
    char path_[260] = {};
    uint32_t maximum_ = KA_FILE_LOG_DEFAULT_MAX;
    char mutexName_[260] = {};
    KaHandle mutex_ = nullptr;
    KaResult mutexResult_ = KA_OK;                // of making the file mutex
    std::atomic<bool> lockHeldElsewhere_{false};  // see KaLogLock.h
    LogCompressorState* compressor_ = nullptr;
    uint8_t frame_[KA_FILE_LOG_FRAME_BUFFER] = {};
    // The key base is kept XOR-masked so it does not sit in memory in clear.
    uint8_t maskedKey_[KA_FILE_LOG_KEY_SIZE] = {};
    uint8_t mask_[KA_FILE_LOG_KEY_SIZE] = {};
    uint32_t counter_ = 0;
    KaResult lastResult_ = 0;
};
