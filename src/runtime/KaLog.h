// The log calls every subsystem uses, and the fixed-size record each call
// produces. The calls hand records to the process's logger; while no logger
// is installed they do nothing.
#pragma once
#include <cstddef>
#include <cstdint>

#include "runtime/KaResult.h"

enum KaLogLevel : uint32_t {
    LOG_LEVEL_TRACE = 1,
    LOG_LEVEL_ERROR = 2,
    LOG_LEVEL_FAILURE = 3,
};

#pragma pack(push, 1)
struct KaLogRecord {
    uint32_t u4Level;
    char szSourceFile[128];
    uint64_t u8Time;  // FILETIME: 100-ns units since 1601-01-01 UTC
    uint32_t u4ProcessId;
    uint32_t u4ThreadId;
    uint32_t u4Line;
    char szText[4104];
    uint64_t u8Time2;
    uint32_t u4Tag;  // 32 in ring mode, else 0
    char szExeName[32];
    char szExeVersion[20];
    char szUserName[20];
    uint8_t reserved[780];
};

struct KaLogProcessInfo {
    uint32_t u4ProcessId;
    char szExeName[32];
    uint32_t u4Tag;  // always 32
    char szExeVersion[20];
    char szUserName[20];
};
#pragma pack(pop)

static_assert(sizeof(KaLogRecord) == 5120, "log record size");
static_assert(offsetof(KaLogRecord, szSourceFile) == 4);
static_assert(offsetof(KaLogRecord, u8Time) == 132);
static_assert(offsetof(KaLogRecord, u4ProcessId) == 140);
static_assert(offsetof(KaLogRecord, u4ThreadId) == 144);
static_assert(offsetof(KaLogRecord, u4Line) == 148);
static_assert(offsetof(KaLogRecord, szText) == 152);
static_assert(offsetof(KaLogRecord, u8Time2) == 4256);
static_assert(offsetof(KaLogRecord, u4Tag) == 4264);
static_assert(offsetof(KaLogRecord, szExeName) == 4268);
static_assert(offsetof(KaLogRecord, szExeVersion) == 4300);
static_assert(offsetof(KaLogRecord, szUserName) == 4320);
static_assert(offsetof(KaLogRecord, reserved) == 4340);
static_assert(sizeof(KaLogProcessInfo) == 80, "process info size");
static_assert(offsetof(KaLogProcessInfo, szExeName) == 4);
static_assert(offsetof(KaLogProcessInfo, u4Tag) == 36);
static_assert(offsetof(KaLogProcessInfo, szExeVersion) == 40);
static_assert(offsetof(KaLogProcessInfo, szUserName) == 60);

// Size of the text buffer the log calls format into (longer output is cut).
constexpr size_t KA_LOG_TEXT_BUFFER = 4097;
// Bytes of data per hex-dump record.
constexpr size_t KA_LOG_HEX_CHUNK = 2048;

// The abstract logger. The process has at most one, installed with
// KaLogInstall.
class ILogger {
  public:
    virtual KaResult Configure(const void* config) = 0;
    virtual void Log(uint32_t level, const char* sourceFile, uint32_t line, const char* text) = 0;
    virtual ~ILogger() = default;
};

// Installs (or, with null, removes) the process's logger and returns the one
// it replaces. Returns only once no log call still uses the old logger, so
// the caller may then destroy it.
ILogger* KaLogInstall(ILogger* logger);

void LogPrintf(uint32_t level, const char* sourceFile, uint32_t line, const char* format, ...)
    __attribute__((format(printf, 4, 5)));
void LogHexDump(uint32_t level, const char* sourceFile, uint32_t line, const void* data,
                size_t length);
// Writes 2 * length upper-case hex characters and a NUL; out holds 2 * length + 1.
void BytesToHex(const void* data, size_t length, char* out);

// Fills the record's source path: whole when shorter than 128, else its last 127.
void KaLogCopySourcePath(char (&dest)[128], const char* sourceFile);
// Current time as FILETIME (100-ns units since 1601-01-01 UTC).
uint64_t KaFileTimeNow();

#define KA_LOG(level, ...) LogPrintf((level), __FILE__, __LINE__, __VA_ARGS__)
#define KA_LOG_RESULT(code) \
    LogPrintf(LOG_LEVEL_ERROR, __FILE__, __LINE__, "u4Result = %08X", (unsigned)(code))
// A failed operation, once, at the boundary callers see, with its name.
#define KA_LOG_OPERATION_FAILED(operation, code)                                              \
    LogPrintf(LOG_LEVEL_ERROR, __FILE__, __LINE__, "%s failed, u4Result = %08X", (operation), \
              (unsigned)(code))
#define KA_LOG_PARAM_FAIL(func, cond) \
    LogPrintf(LOG_LEVEL_FAILURE, __FILE__, __LINE__, "%s failed due to %s", (func), (cond))
#define KA_LOG_HEX(level, data, len) LogHexDump((level), __FILE__, __LINE__, (data), (len))
