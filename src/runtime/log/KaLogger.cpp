/*
 * Sends each log record of the process to one output, the shared-memory ring or the file log, as
 * picked by Configure. Configure runs under the logger's own mutex. It raises switching_ and waits
 * for active_ to reach zero before it closes or opens an output, so each Log call either counts
 * itself before the swap starts or sees the flag and drops its record. BuildRecord fills a record
 * from the caller's text plus cached process fields. LoggerCreate, LoggerGet and LoggerDestroy
 * keep one process-wide logger, made in ring mode.
 */
#include "runtime/log/KaLogger.h"

#include <cstring>
#include <mutex>
#include <new>
#include <thread>

#include "runtime/KaSafeStr.h"
#include "runtime/KaSystem.h"

namespace {

constexpr uint32_t kProcessTag = 32;
constexpr uint32_t kFileLogMaxRecords = 20480;

// Zero-fills dest, then copies at most capacity - 1 bytes so the last byte stays zero: capacity 8
// and "abcdefghij" keep "abcdefg", and a null src leaves all zeros.
void CopyCut(char* dest, size_t capacity, const char* src) {
    std::memset(dest, 0, capacity);
    if (src == nullptr) return;
    size_t len = std::strlen(src);
    if (len >= capacity) len = capacity - 1;
    std::memcpy(dest, src, len);
}

}  // namespace

void KaFillProcessInfo(KaLogProcessInfo* info) {
    std::memset(info, 0, sizeof(*info));
    info->u4ProcessId = KaGetCurrentProcessId();
    info->u4Tag = kProcessTag;
    char path[4096] = {};
    if (KaGetModulePath(path, sizeof(path)) == KA_OK) {
        const char* base = std::strrchr(path, '/');
        const char* back = std::strrchr(path, '\\');
        // Takes whichever separator comes later, so both path styles give the base name:
        // "a/b\c.exe" yields "c.exe"; with no separator the whole path is used.
        if (back != nullptr && (base == nullptr || back > base)) base = back;
        CopyCut(info->szExeName, sizeof(info->szExeName), base != nullptr ? base + 1 : path);
        char version[64] = {};
        uint32_t length = sizeof(version);
        if (KaGetFileVersion(path, version, &length) == KA_OK) {
            CopyCut(info->szExeVersion, sizeof(info->szExeVersion), version);
        }
    }
    char user[256] = {};
    KaGetUserName(user, sizeof(user));
    CopyCut(info->szUserName, sizeof(info->szUserName), user);
}

CKaLogger::CKaLogger(const KaLogRingParams& ring, const char* fileMutexName)
    : ring_(ring), file_(fileMutexName) {
    KaCreateOrOpenMutex(nullptr, &mutex_);
}

CKaLogger::~CKaLogger() {
    // Same hand-off as Configure: once switching_ is set, arriving Log calls drop their records,
    // and the outputs close only after every call in progress has left.
    switching_.store(true);
    while (active_.load() != 0) std::this_thread::yield();
    mode_.store(KA_LOGGER_OFF);
    file_.Close(true);
    ring_.Close();
    if (mutex_ != nullptr) KaCloseHandle(mutex_);
}

KaResult CKaLogger::Configure(const void* config) {
    if (config == nullptr) return KA_E_INVALID_PARAM;
    KaLoggerConfig wanted;
    std::memcpy(&wanted, config, sizeof(wanted));
    KaResult r = KaWaitObject(mutex_, KA_INFINITE);
    if (r != KA_OK) return r;
    // An unchanged configuration returns at once, without closing and reopening the current
    // output.
    if (KaMemCmp(&wanted, sizeof(wanted), &config_, sizeof(config_)) == 0) {
        KaReleaseMutex(mutex_);
        return KA_OK;
    }
    switching_.store(true);
    while (active_.load() != 0) std::this_thread::yield();

    bool opened = true;
    if (wanted.u4Mode == KA_LOGGER_RING) {
        file_.Close(false);
        opened = ring_.Open(false);
    } else if (wanted.u4Mode == KA_LOGGER_FILE) {
        ring_.Close();
        // Forces a terminator so file_.Open never reads past the path buffer.
        wanted.szPath[sizeof(wanted.szPath) - 1] = '\0';
        opened = file_.Open(wanted.szPath, kFileLogMaxRecords);
    } else {
        file_.Close(false);
        ring_.Close();
    }
    if ((wanted.u4Mode == KA_LOGGER_RING || wanted.u4Mode == KA_LOGGER_FILE) && !opened) {
        r = KA_E_INVALID_PARAM;
        // The previous mode stays, so its output must work again: it may
        // have been closed above, and a later Configure with that same
        // configuration would change nothing and leave it closed for good.
        if (config_.u4Mode == KA_LOGGER_RING) {
            ring_.Open(false);
        } else if (config_.u4Mode == KA_LOGGER_FILE) {
            file_.Open(config_.szPath, kFileLogMaxRecords);
        }
    } else {
        config_ = wanted;
        // Refreshed on every successful change, so ring records carry the current module, version
        // and user names.
        KaFillProcessInfo(&processInfo_);
        mode_.store(wanted.u4Mode == KA_LOGGER_RING || wanted.u4Mode == KA_LOGGER_FILE
                        ? wanted.u4Mode
                        : KA_LOGGER_OFF);
    }
    switching_.store(false);
    KaReleaseMutex(mutex_);
    return r;
}

void CKaLogger::BuildRecord(uint32_t mode, uint32_t level, const char* sourceFile, uint32_t line,
                            const char* text, KaLogRecord* record) const {
    std::memset(record, 0, sizeof(*record));
    record->u4Level = level;
    record->u4ProcessId = KaGetCurrentProcessId();
    record->u4ThreadId = KaGetCurrentThreadId();
    record->u4Line = line;
    record->u8Time = KaFileTimeNow();
    record->u8Time2 = record->u8Time;
    if (mode == KA_LOGGER_RING) {
        KaLogProcessInfo info = processInfo_;
        // Before any successful Configure the cached info is still all zero, so it is gathered for
        // this one record instead.
        if (info.u4ProcessId == 0) KaFillProcessInfo(&info);
        record->u4Tag = kProcessTag;
        std::memcpy(record->szExeName, info.szExeName, sizeof(record->szExeName));
        std::memcpy(record->szExeVersion, info.szExeVersion, sizeof(record->szExeVersion));
        std::memcpy(record->szUserName, info.szUserName, sizeof(record->szUserName));
    }
    KaLogCopySourcePath(record->szSourceFile, sourceFile);
    CopyCut(record->szText, sizeof(record->szText), text);
}

void CKaLogger::Log(uint32_t level, const char* sourceFile, uint32_t line, const char* text) {
    // Counted before switching_ is read: if Configure raises the flag after this check, it still
    // sees this call in active_ and waits for it.
    active_.fetch_add(1);
    if (!switching_.load()) {
        uint32_t mode = mode_.load();
        if (mode == KA_LOGGER_RING || mode == KA_LOGGER_FILE) {
            KaLogRecord record;
            BuildRecord(mode, level, sourceFile, line, text, &record);
            if (mode == KA_LOGGER_RING)
                ring_.Write(record);
            else
                file_.Write(record);
        }
    }
    active_.fetch_sub(1);
}

namespace {
std::mutex g_loggerLock;
CKaLogger* g_processLogger = nullptr;
}  // namespace

void LoggerCreate() {
    std::lock_guard<std::mutex> lock(g_loggerLock);
    if (g_processLogger != nullptr) return;
    // Installed before Configure runs, so log calls reach it at once; while its mode is still off,
    // they are dropped.
    auto* logger = new (std::nothrow) CKaLogger();
    if (logger == nullptr) return;  // the process runs without a logger
    g_processLogger = logger;
    KaLogInstall(logger);
    KaLoggerConfig config{};
    config.u4Mode = KA_LOGGER_RING;
    logger->Configure(&config);
}

void LoggerDestroy() {
    std::lock_guard<std::mutex> lock(g_loggerLock);
    if (g_processLogger == nullptr) return;
    // Uninstall first: KaLogInstall returns once no log call uses it.
    ILogger* installed = KaLogInstall(nullptr);
    // Another logger installed meanwhile (a test's own) stays in place.
    if (installed != g_processLogger) KaLogInstall(installed);
    // Deleted under g_loggerLock, so a concurrent LoggerCreate cannot make a second logger until
    // the pointer is cleared.
    delete g_processLogger;
    g_processLogger = nullptr;
}

CKaLogger* LoggerGet() {
    return g_processLogger;
}
