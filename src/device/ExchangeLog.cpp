/*
 * Logs the bytes whole when head is at least len, as kWhole always is; otherwise it logs the first
 * head bytes, at most 16, in hex, with the total length.
 */
#include "device/ExchangeLog.h"

#include "runtime/KaLog.h"

void LogBytes(uint32_t level, const char* sourceFile, uint32_t line, const uint8_t* data,
              size_t len, uint32_t head) {
    if (data == nullptr) return;
    if (head >= len) {
        LogHexDump(level, sourceFile, line, data, len);
        return;
    }
    // Only the header: the rest carries a secret.
    char hex[2 * 16 + 1] = {};
    BytesToHex(data, head < 16 ? head : 16, hex);
    LogPrintf(level, sourceFile, line, "%s... (%zu bytes)", hex, len);
}
