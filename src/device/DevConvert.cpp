/*
 * Converts between bytes and hex or Base32 text, swaps and pads byte blocks, reads the host clock,
 * cuts UTF-8 text on a character boundary and turns an APDU status word into a result code. The
 * only shared state is the clock source, an atomic function pointer that SetHostTimeSource
 * replaces and GetHostTime reads on each call; no call order is needed.
 */
#include "device/DevConvert.h"

#include <atomic>
#include <cstring>
#include <ctime>

#include "device/DevTypes.h"

namespace {
// Base32Encode indexes this with 5-bit values 0 to 31, and Base32Value maps its characters back to
// the same values.
constexpr char kBase32Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";

// Lower-case letters give -1, so decoding accepts upper case only.
int Base32Value(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= '2' && c <= '7') return c - '2' + 26;
    return -1;
}

bool IsHexDigit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
}  // namespace

uint8_t HexDigitValue(char c) {
    if (c >= '0' && c <= '9') return static_cast<uint8_t>(c - '0');
    if (c >= 'a' && c <= 'f') return static_cast<uint8_t>(c - 'a' + 10);
    if (c >= 'A' && c <= 'F') return static_cast<uint8_t>(c - 'A' + 10);
    return 0;
}

uint32_t HexStrToBytes(const char* hex, uint8_t* out, uint32_t outCapacity) {
    if (hex == nullptr || out == nullptr) return 0;
    uint32_t written = 0;
    // Reading hex[i + 1] is in bounds because hex[i] is not the NUL. Example: "ABC" gives 0xAB,
    // then the lone 'C' gives 0xC0 and the loop ends.
    for (size_t i = 0; hex[i] != '\0' && written < outCapacity; i += 2) {
        uint8_t b = static_cast<uint8_t>(HexDigitValue(hex[i]) << 4);
        if (hex[i + 1] == '\0') {
            out[written++] = b;
            break;
        }
        out[written++] = static_cast<uint8_t>(b | HexDigitValue(hex[i + 1]));
    }
    return written;
}

int HexToBytes(uint8_t* out, uint32_t count, const char* hex) {
    if (out == nullptr || hex == nullptr) return -1;
    for (uint32_t i = 0; i < count; ++i) {
        char hi = hex[2 * i];
        // A NUL fails IsHexDigit, so text shorter than 2 * count digits returns -1 without reading
        // past it; bytes before the failure are already written.
        if (!IsHexDigit(hi)) return -1;
        char lo = hex[2 * i + 1];
        if (!IsHexDigit(lo)) return -1;
        out[i] = static_cast<uint8_t>(HexDigitValue(hi) << 4 | HexDigitValue(lo));
    }
    return 0;
}

uint32_t BytesToHexStr(char* out, const uint8_t* data, uint32_t len) {
    static const char kDigits[] = "0123456789ABCDEF";
    if (out == nullptr) return DEV_ERR_BAD_PARAM;
    for (uint32_t i = 0; i < len; ++i) {
        out[2 * i] = kDigits[data[i] >> 4];
        out[2 * i + 1] = kDigits[data[i] & 0x0F];
    }
    // The NUL is written even for len 0, so out needs 2 * len + 1 bytes.
    out[2 * len] = '\0';
    return 0;
}

void Base32Encode(const uint8_t* data, uint32_t len, char* out) {
    if (out == nullptr) return;
    size_t o = 0;
    for (uint32_t i = 0; i < len; i += 5) {
        uint8_t block[5] = {};
        // The last block is zero-filled, so the shift below always sees 40 bits.
        uint32_t n = len - i < 5 ? len - i : 5;
        std::memcpy(block, data + i, n);
        uint64_t bits = 0;
        for (int k = 0; k < 5; ++k) bits = bits << 8 | block[k];
        // Characters that carry data for n input bytes: 2, 4, 5, 7, 8.
        static const int kChars[6] = {0, 2, 4, 5, 7, 8};
        for (int k = 0; k < 8; ++k) {
            // Character k is bits 39 - 5k down to 35 - 5k. Example: one byte 0x66 gives 12 and 24,
            // so "MY" followed by six '='.
            out[o++] = k < kChars[n] ? kBase32Alphabet[(bits >> (35 - 5 * k)) & 0x1F] : '=';
        }
    }
    out[o] = '\0';
}

bool IsBase32Char(char c) {
    return Base32Value(c) >= 0;
}

uint32_t Base32Decode(const char* text, uint32_t len, uint8_t* out, uint32_t* outLenInOut) {
    if (text == nullptr || out == nullptr || outLenInOut == nullptr) return DEV_ERR_BAD_PARAM;
    const uint32_t capacity = *outLenInOut;
    uint32_t written = 0;
    bool complete = true;
    bool dropped = false;
    uint32_t pos = 0;
    while (pos < len) {
        // One group of up to 8 characters: data characters, then padding.
        uint64_t bits = 0;
        int dataChars = 0;
        int padChars = 0;
        uint32_t k = 0;
        // Padding is counted, not decoded; a data character after padding stops the text as
        // incomplete.
        for (; k < 8 && pos + k < len; ++k) {
            char c = text[pos + k];
            if (c == '=') {
                ++padChars;
                continue;
            }
            int v = Base32Value(c);
            if (v < 0 || padChars > 0) {
                complete = false;
                break;
            }
            bits = bits << 5 | static_cast<uint64_t>(v);
            ++dataChars;
        }
        // Only 2, 4, 5, 7 or 8 data characters form whole bytes; padding
        // must fill the group.
        static const int kBytesFor[9] = {0, -1, 1, -1, 2, 3, -1, 4, 5};
        int nBytes = kBytesFor[dataChars];
        // A group that lands here always yields no bytes, since the data count is bad or the group
        // is padded.
        if (nBytes < 0 || (padChars > 0 && (dataChars == 0 || dataChars + padChars != 8))) {
            complete = false;
            nBytes = nBytes < 0 ? 0 : nBytes;
            if (padChars > 0) nBytes = 0;
        }
        // Left-aligns the data in 40 bits so that byte b is bits 39 - 8b down to 32 - 8b.
        bits <<= 5 * (8 - dataChars);
        for (int b = 0; b < nBytes; ++b) {
            uint8_t byte = static_cast<uint8_t>(bits >> (32 - 8 * b));
            if (written < capacity) {
                out[written++] = byte;
            } else {
                dropped = true;
            }
        }
        // A group cut short by a bad character still keeps its bytes when its data count forms
        // whole bytes: "MY!" writes one byte and returns DEV_ERR_BAD_PARAM.
        if (!complete) break;
        pos += k;
        // A short or padded group ends the text.
        if ((dataChars < 8 || padChars > 0) && pos < len) {
            complete = false;
            break;
        }
    }
    if (written < capacity) out[written] = '\0';
    *outLenInOut = written;
    return complete && !dropped ? 0 : DEV_ERR_BAD_PARAM;
}

void SwapBytes32(uint8_t* data, uint16_t words) {
    if (data == nullptr) return;
    for (uint16_t w = 0; w < words; ++w) {
        uint8_t* p = data + 4 * w;
        uint8_t t0 = p[0], t1 = p[1];
        p[0] = p[3];
        p[1] = p[2];
        p[2] = t1;
        p[3] = t0;
    }
}

void PadBlock(uint8_t* data, uint16_t* len, uint8_t block) {
    if (data == nullptr || len == nullptr || block == 0) return;
    // A length already on a block boundary gets a whole block: len 16, block 8 appends eight bytes
    // of 8; len 13 appends three bytes of 3.
    uint8_t n = static_cast<uint8_t>(block - *len % block);
    std::memset(data + *len, n, n);
    *len = static_cast<uint16_t>(*len + n);
}

void MoveBytes16(void* dst, const void* src, uint16_t len) {
    if (dst != nullptr && src != nullptr) std::memmove(dst, src, len);
}

namespace {
// Null selects the system clock.
std::atomic<uint32_t (*)()> g_timeSource{nullptr};
}  // namespace

void GetHostTime(uint32_t* out) {
    if (out == nullptr) return;
    uint32_t (*source)() = g_timeSource.load();
    *out = source != nullptr ? source() : static_cast<uint32_t>(std::time(nullptr));
}

void SetHostTimeSource(uint32_t (*source)()) {
    g_timeSource.store(source);
}

uint32_t Utf8CutLength(const uint8_t* text, uint32_t len, uint32_t max) {
    if (len <= max) return len;
    uint32_t n = max;
    // Step back over continuation bytes: the byte at n must start a character.
    while (n > 0 && (text[n] & 0xC0) == 0x80) --n;
    return n;
}

uint32_t StatusWordToResult(const uint8_t* reply, uint32_t len) {
    if (reply == nullptr || len < 2) return DEV_ERR_CARD_SW;
    // The status word is the last two bytes, high byte first.
    uint32_t sw = static_cast<uint32_t>(reply[len - 2]) << 8 | reply[len - 1];
    return sw == 0x9000 ? 0 : (DEV_ERR_CARD_SW | sw);
}
