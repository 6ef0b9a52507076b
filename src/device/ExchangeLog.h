// How one exchange with a key appears in the log ring, which every local
// user can read. An exchange that carries a secret (a PIN, a PIN hash, a
// shared secret, a token, a seed or an OTP secret) shows only the first
// bytes of its command and reply (their headers) and their lengths.
#pragma once
#include <cstddef>
#include <cstdint>

struct ExchangeLog {
    static constexpr uint32_t kWhole = 0xFFFFFFFF;
    uint32_t commandHead = kWhole;  // command bytes that may be shown
    uint32_t replyHead = kWhole;    // reply bytes that may be shown

    bool Secret() const { return commandHead != kWhole || replyHead != kWhole; }
};

// Everything shown: for exchanges without secrets.
constexpr ExchangeLog kLogWhole{};
// A secret APDU: its header (class, instruction, parameters, first length
// byte) and no byte of its reply.
constexpr ExchangeLog kLogSecretApdu{5, 0};

// Hex dump of data, or of its first head bytes and its length only.
void LogBytes(uint32_t level, const char* sourceFile, uint32_t line, const uint8_t* data,
              size_t len, uint32_t head);

#define KA_LOG_BYTES(level, data, len, head) \
    LogBytes((level), __FILE__, __LINE__, (data), (len), (head))
