/*
 * Formats log text into fixed stack buffers and hands it to the one installed logger. Every
 * delivery is counted while in flight, so KaLogInstall can swap loggers and wait until no call
 * still holds the old one. Also provides hex dumps, source-path trimming for records and a
 * FILETIME clock.
 */
#include "runtime/KaLog.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <thread>

#include "runtime/KaSafeStr.h"

namespace {

// The installed logger and the number of log calls currently using it. A log
// call registers before reading the pointer, so KaLogInstall can wait for the
// old logger's users to leave before handing it back for destruction.
std::atomic<ILogger*> g_logger{nullptr};
std::atomic<uint32_t> g_inFlight{0};

void Deliver(uint32_t level, const char* sourceFile, uint32_t line, const char* text) {
    // Counting before the load matters: any call that reads the old pointer is already counted, so
    // KaLogInstall's wait covers it.
    g_inFlight.fetch_add(1, std::memory_order_seq_cst);
    ILogger* logger = g_logger.load(std::memory_order_seq_cst);
    if (logger != nullptr) logger->Log(level, sourceFile, line, text);
    g_inFlight.fetch_sub(1, std::memory_order_seq_cst);
}

}  // namespace

ILogger* KaLogInstall(ILogger* logger) {
    // After the exchange, new calls read the new logger. The wait then outlasts the calls counted
    // earlier.
    ILogger* old = g_logger.exchange(logger, std::memory_order_seq_cst);
    while (g_inFlight.load(std::memory_order_seq_cst) != 0) std::this_thread::yield();
    return old;
}

void LogPrintf(uint32_t level, const char* sourceFile, uint32_t line, const char* format, ...) {
    // The relaxed check only skips formatting when no logger is installed; Deliver reads the
    // pointer again before use.
    if (format == nullptr || g_logger.load(std::memory_order_relaxed) == nullptr) return;
    char text[KA_LOG_TEXT_BUFFER] = {};
    va_list args;
    va_start(args, format);
    // Cut output is what we want here; KaStrVPrintf would log the cut and recurse.
    vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    Deliver(level, sourceFile, line, text);
}

void BytesToHex(const void* data, size_t length, char* out) {
    static const char kDigits[] = "0123456789ABCDEF";
    const auto* bytes = static_cast<const uint8_t*>(data);
    for (size_t i = 0; i < length; ++i) {
        out[2 * i] = kDigits[bytes[i] >> 4];
        out[2 * i + 1] = kDigits[bytes[i] & 0x0F];
    }
    out[2 * length] = '\0';
}

void LogHexDump(uint32_t level, const char* sourceFile, uint32_t line, const void* data,
                size_t length) {
    if (data == nullptr || g_logger.load(std::memory_order_relaxed) == nullptr) return;
    const auto* bytes = static_cast<const uint8_t*>(data);
    size_t offset = 0;
    // A do-while loop, so zero length still delivers one empty record.
    do {
        size_t chunk = length - offset;
        // A 2048-byte chunk becomes 4096 hex characters plus a NUL, filling the 4097-byte buffer
        // exactly. For example, 5000 bytes go out as records of 2048, 2048 and 904 bytes.
        if (chunk > KA_LOG_HEX_CHUNK) chunk = KA_LOG_HEX_CHUNK;
        char text[KA_LOG_TEXT_BUFFER] = {};
        BytesToHex(bytes + offset, chunk, text);
        Deliver(level, sourceFile, line, text);
        offset += chunk;
    } while (offset < length);
}

void KaLogCopySourcePath(char (&dest)[128], const char* sourceFile) {
    std::memset(dest, 0, sizeof(dest));
    if (sourceFile == nullptr) return;
    size_t len = std::strlen(sourceFile);
    // A 200-character path keeps its last 127 characters; the memset leaves the final byte as the
    // terminator.
    const char* start = len < sizeof(dest) ? sourceFile : sourceFile + (len - (sizeof(dest) - 1));
    std::memcpy(dest, start, std::strlen(start));
}

uint64_t KaFileTimeNow() {
    // Seconds between 1601-01-01 and 1970-01-01.
    constexpr uint64_t kEpochDelta = 11644473600ULL;
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    // Seconds are moved to the 1601 epoch and scaled by 10^7, then nanoseconds / 100 are added,
    // giving 100-ns units.
    return (static_cast<uint64_t>(ts.tv_sec) + kEpochDelta) * 10000000ULL +
           static_cast<uint64_t>(ts.tv_nsec) / 100;
}
