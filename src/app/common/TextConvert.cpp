/*
 * Converts text without heap copies. UTF-16 is encoded to UTF-8 by hand. The ANSI paths, where
 * both sides are UTF-8, check each sequence and copy it unchanged. Each path writes into the
 * caller's buffer, and on failure Fail zeroes what was written and leaves an empty text.
 */
#include "app/common/TextConvert.h"

#include "runtime/KaSafeStr.h"
#include "runtime/KaWinError.h"

namespace {

// Bytes of the UTF-8 sequence starting at `s`, 0 when it is not a valid,
// shortest-form encoding of a scalar value.
uint32_t Utf8SequenceLength(const unsigned char* s) {
    const unsigned char c = s[0];
    if (c < 0x80) return 1;
    uint32_t n;
    uint32_t value;
    // Leads C0 and C1 could only start overlong two-byte forms, and F5 and above would pass
    // U+10FFFF, so they fall to the refusal below.
    if (c >= 0xC2 && c <= 0xDF) {
        n = 2;
        value = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
        n = 3;
        value = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        n = 4;
        value = c & 0x07;
    } else {
        return 0;
    }
    for (uint32_t i = 1; i < n; i++) {
        if ((s[i] & 0xC0) != 0x80) return 0;  // also stops at the terminator
        value = (value << 6) | (s[i] & 0x3F);
    }
    // Two-byte overlongs are already ruled out by the lead range; the three- and four-byte ones
    // are caught here by value.
    const bool overlong = (n == 3 && value < 0x800) || (n == 4 && value < 0x10000);
    const bool surrogate = value >= 0xD800 && value <= 0xDFFF;
    if (overlong || surrogate || value > 0x10FFFF) return 0;
    return n;
}

// Leaves an empty text behind and wipes what was written.
void Fail(char* out, uint32_t written, uint32_t capacity) {
    if (!out || capacity == 0) return;
    // Zeroes the bytes written plus the slot their terminator would take, never past capacity.
    KaSecureZero(out, written < capacity ? written + 1 : capacity);
    out[0] = '\0';
}

// Both code pages are UTF-8 here: the text is checked and copied whole.
uint32_t CopyValidUtf8(const char* text, char* out, uint32_t capacity) {
    if (!out || capacity == 0) return 0;
    if (!text) {
        Fail(out, 0, capacity);
        return 0;
    }
    const auto* s = reinterpret_cast<const unsigned char*>(text);
    uint32_t i = 0;
    while (s[i] != 0) {
        const uint32_t n = Utf8SequenceLength(s + i);
        // One byte is kept for the terminator: with capacity 4 and i at 0, a 3-byte sequence fits
        // (4 - 1 - 0 = 3) but a 4-byte one fails.
        if (n == 0 || capacity - 1 - i < n) {
            Fail(out, i, capacity);
            return 0;
        }
        for (uint32_t k = 0; k < n; k++) out[i + k] = text[i + k];
        i += n;
    }
    out[i] = '\0';
    // The count includes the terminator, so an empty text gives 1 and only a failure gives 0.
    return i + 1;
}

}  // namespace

uint32_t AnsiToUtf8(const char* text, char* out, uint32_t capacity) {
    return CopyValidUtf8(text, out, capacity);
}

uint32_t Utf8ToAnsi(const char* text, char* out, uint32_t capacity) {
    return CopyValidUtf8(text, out, capacity);
}

uint32_t WideToUtf8(const char16_t* text, char* out, uint32_t* length) {
    // Without a length there is no capacity to trust, so nothing is written or wiped.
    if (!length) return KA_ERROR_INVALID_PARAMETER;
    const uint32_t capacity = *length;
    *length = 0;
    if (!text || !out || capacity == 0) {
        Fail(out, 0, capacity);
        return KA_ERROR_INVALID_PARAMETER;
    }
    uint32_t written = 0;
    for (size_t i = 0; text[i] != 0; i++) {
        uint32_t value = text[i];
        // A high surrogate followed by a low one joins into one value: D83D DE00 gives 0x10000 +
        // (0x3D << 10) + 0x200 = 0x1F600. At the end of the text the next unit is the terminator,
        // which is no low surrogate.
        if (value >= 0xD800 && value <= 0xDBFF && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            value = 0x10000 + ((value - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            i++;
        } else if (value >= 0xD800 && value <= 0xDFFF) {
            Fail(out, written, capacity);
            return KA_ERROR_NO_UNICODE_TRANSLATION;
        }
        const uint32_t n = value < 0x80 ? 1 : value < 0x800 ? 2 : value < 0x10000 ? 3 : 4;
        // written never exceeds capacity - 1, so this subtraction cannot wrap.
        if (capacity - 1 - written < n) {
            Fail(out, written, capacity);
            return KA_ERROR_INSUFFICIENT_BUFFER;
        }
        if (n == 1) {
            out[written++] = char(value);
            continue;
        }
        static const unsigned char kLead[] = {0, 0, 0xC0, 0xE0, 0xF0};
        // Example: U+20AC has n = 3, so the lead is 0xE0 | 0x2 = 0xE2 and the continuation bytes
        // are 0x82 and 0xAC.
        out[written] = char(kLead[n] | (value >> (6 * (n - 1))));
        for (uint32_t k = 1; k < n; k++)
            out[written + k] = char(0x80 | ((value >> (6 * (n - 1 - k))) & 0x3F));
        written += n;
    }
    out[written] = '\0';
    *length = written + 1;
    return 0;
}

uint32_t WideToUtf8(const QString& text, char* out, uint32_t* length) {
    // QString's utf16() buffer ends with a NUL, which the pointer form stops at.
    return WideToUtf8(reinterpret_cast<const char16_t*>(text.utf16()), out, length);
}
