/*
 * Bounded string and checked memory helpers. Each rejects null pointers or a zero capacity by
 * logging the condition and returning false or an error code. A string that does not fit is cut to
 * the buffer, terminated, and reported as a failure. KaMemAlloc pairs with KaMemFree, which frees
 * the block and clears the caller's pointer so a second free does nothing.
 */
#include "runtime/KaSafeStr.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "runtime/KaLog.h"

namespace {
constexpr const char kInvalid[] = "paramters are invalid";
}

// Appends within cchDest. Example: cchDest 8, dest "abc" (3 chars), src "hello": room is 4, so
// "abch" plus "ell" gives "abchell" with the terminator at index 7, and the call returns false.
bool KaStrCat(char* dest, size_t cchDest, const char* src) {
    if (dest == nullptr || cchDest == 0 || src == nullptr) {
        KA_LOG_PARAM_FAIL("KaStrCat", kInvalid);
        return false;
    }
    // Measure the destination within its capacity: an unterminated buffer
    // must not be read past its end.
    size_t dstlen = strnlen(dest, cchDest);
    // dstlen equals cchDest only when no terminator lies inside the capacity, so nothing can be
    // appended safely.
    if (cchDest <= dstlen) {
        KA_LOG_PARAM_FAIL("KaStrCat", "cchDest <= dstlen");
        return false;
    }
    size_t srclen = std::strlen(src);
    if (srclen == 0) return true;
    size_t room = cchDest - dstlen - 1;
    if (srclen > room) {
        std::memcpy(dest + dstlen, src, room);
        dest[dstlen + room] = '\0';
        KA_LOG_PARAM_FAIL("KaStrCat", "srclen > (cchDest - dstlen - 1)");
        return false;
    }
    std::memcpy(dest + dstlen, src, srclen + 1);
    return true;
}

// Example: cchDest 4 and src "hello" copy "hel", write the terminator at index 3, and return
// false.
bool KaStrCopy(char* dest, size_t cchDest, const char* src) {
    if (dest == nullptr || cchDest == 0 || src == nullptr) {
        KA_LOG_PARAM_FAIL("KaStrCopy", kInvalid);
        return false;
    }
    size_t srclen = std::strlen(src);
    if (srclen > cchDest - 1) {
        std::memcpy(dest, src, cchDest - 1);
        dest[cchDest - 1] = '\0';
        KA_LOG_PARAM_FAIL("KaStrCopy", "srclen > (cchDest-1)");
        return false;
    }
    std::memcpy(dest, src, srclen + 1);
    return true;
}

bool KaStrVPrintf(char* dest, size_t cchDest, const char* format, va_list* argList) {
    if (dest == nullptr || cchDest == 0 || format == nullptr) {
        KA_LOG_PARAM_FAIL("KaStrVPrintf", kInvalid);
        return false;
    }
    if (argList == nullptr) {
        KA_LOG_PARAM_FAIL("KaStrVPrintf", "argList is NULL");
        return false;
    }
    // vsnprintf consumes the list it is given, so it works on a copy and leaves the caller's
    // *argList unconsumed.
    va_list copy;
    va_copy(copy, *argList);
    int written = vsnprintf(dest, cchDest, format, copy);
    va_end(copy);
    // vsnprintf returns the length it would have written. With cchDest 5 and "hello" it returns 5,
    // which means the text was cut. A negative result leaves the contents unspecified, so the last
    // byte is terminated here as well.
    if (written < 0 || static_cast<size_t>(written) >= cchDest) {
        dest[cchDest - 1] = '\0';
        KA_LOG_PARAM_FAIL("KaStrVPrintf", "buffer may be too small");
        return false;
    }
    return true;
}

bool KaStrPrintf(char* dest, size_t cchDest, const char* format, ...) {
    va_list args;
    va_start(args, format);
    bool ok = KaStrVPrintf(dest, cchDest, format, &args);
    va_end(args);
    return ok;
}

int KaStrCmp(const char* a, const char* b) {
    // A null pointer compares as the empty string.
    return std::strcmp(a != nullptr ? a : "", b != nullptr ? b : "");
}

size_t KaStrLen(const char* text) {
    return text != nullptr ? std::strlen(text) : 0;
}

size_t KaWcsLen(const char16_t* text) {
    size_t n = 0;
    if (text != nullptr)
        while (text[n] != 0) ++n;
    return n;
}

// Delimiters form a 256-bit set of 8 words. For example, byte 44 sets bit 12 of word 1. Leading
// delimiters are skipped, the token is ended by overwriting the next delimiter with a terminator,
// and context is left just past it.
char* KaStrTok(char* text, const char* delimiters, char** context) {
    if (delimiters == nullptr || context == nullptr) return nullptr;
    char* p = text != nullptr ? text : *context;
    if (p == nullptr) return nullptr;
    uint32_t set[8] = {};
    for (const unsigned char* d = reinterpret_cast<const unsigned char*>(delimiters); *d; ++d)
        set[*d >> 5] |= 1u << (*d & 31);
    auto isDelim = [&](unsigned char c) { return (set[c >> 5] >> (c & 31)) & 1u; };
    while (*p != '\0' && isDelim(static_cast<unsigned char>(*p))) ++p;
    if (*p == '\0') {
        *context = p;
        return nullptr;
    }
    char* token = p;
    while (*p != '\0' && !isDelim(static_cast<unsigned char>(*p))) ++p;
    // When the token runs to the end of the text, p stays on the terminator, so the next call
    // returns null.
    if (*p != '\0') *p++ = '\0';
    *context = p;
    return token;
}

// A zero count succeeds even with null pointers. On a null source or a destination that is too
// small, all cchDest bytes of dest are zeroed before the error code is returned.
KaResult KaMemCpy(void* dest, size_t cchDest, const void* src, size_t cchCount) {
    if (cchCount == 0) return KA_OK;
    if (dest == nullptr) {
        KA_LOG_PARAM_FAIL("KaMemCpy", "NULL == pvDest");
        return KA_E_INVALID_PARAM;
    }
    if (src == nullptr) {
        std::memset(dest, 0, cchDest);
        KA_LOG_PARAM_FAIL("KaMemCpy", "NULL == pvSrc");
        return KA_E_FAIL;
    }
    if (cchCount > cchDest) {
        std::memset(dest, 0, cchDest);
        KA_LOG_PARAM_FAIL("KaMemCpy", "cchDest < cchCount");
        return KA_E_TOO_LARGE;
    }
    std::memcpy(dest, src, cchCount);
    return KA_OK;
}

bool KaMemCpyBool(void* dest, size_t cchDest, const void* src, size_t cchCount) {
    return KaMemCpy(dest, cchDest, src, cchCount) == KA_OK;
}

bool KaMemMove(void* dest, size_t cchDest, const void* src, size_t cchCount) {
    if (cchCount == 0) return true;
    if (dest == nullptr || src == nullptr || cchDest < cchCount) {
        KA_LOG_PARAM_FAIL("KaMemMove", "NULL == pvDest || NULL == pvSrc || cchDest < cchCount");
        return false;
    }
    std::memmove(dest, src, cchCount);
    return true;
}

int KaMemCmp(const void* a, size_t lenA, const void* b, size_t lenB) {
    bool emptyA = a == nullptr || lenA == 0;
    bool emptyB = b == nullptr || lenB == 0;
    if (emptyA && emptyB) return 0;
    if (emptyA) return -1;
    if (emptyB) return 1;
    const auto* pa = static_cast<const uint8_t*>(a);
    const auto* pb = static_cast<const uint8_t*>(b);
    size_t n = lenA < lenB ? lenA : lenB;
    for (size_t i = 0; i < n; ++i)
        if (pa[i] != pb[i]) return static_cast<int>(pa[i]) - static_cast<int>(pb[i]);
    // One is a prefix of the other: the length difference, kept inside int.
    const size_t diff = lenA > lenB ? lenA - lenB : lenB - lenA;
    const int magnitude = diff > static_cast<size_t>(INT_MAX) ? INT_MAX : static_cast<int>(diff);
    return lenA > lenB ? magnitude : -magnitude;
}

KaResult KaMemAlloc(void** out, const void* src, size_t size) {
    if (out == nullptr) return KA_E_INVALID_PARAM;
    // A zero size still allocates one byte, so on success *out is non-null. calloc zero-fills the
    // block, and src is copied in only when it is given.
    void* block = std::calloc(size != 0 ? size : 1, 1);
    if (block == nullptr) return KA_E_NO_MEMORY;
    if (src != nullptr && size != 0) std::memcpy(block, src, size);
    *out = block;
    return KA_OK;
}

void KaMemFree(void** pointer) {
    if (pointer == nullptr || *pointer == nullptr) return;
    std::free(*pointer);
    *pointer = nullptr;
}

void KaMemSet(void* buffer, int value, size_t length) {
    if (buffer == nullptr || length == 0) return;
    std::memset(buffer, value, length);
}

void KaSecureZero(void* buffer, size_t length) {
    if (buffer == nullptr || length == 0) return;
    explicit_bzero(buffer, length);
}

// XORs length bytes of src into dest in place; both buffers must hold length bytes.
void KaXorBuffer(const void* src, void* dest, size_t length) {
    if (src == nullptr || dest == nullptr || length == 0) return;
    const auto* s = static_cast<const uint8_t*>(src);
    auto* d = static_cast<uint8_t*>(dest);
    for (size_t i = 0; i < length; ++i) d[i] ^= s[i];
}
