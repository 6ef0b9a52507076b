/*
 * Converts NUL-terminated text between UTF-16 and the narrow encodings of a few code pages, using
 * iconv. Each public call checks its arguments and picks an iconv charset. NarrowToWide or
 * WideToNarrow then run the whole string, terminator included, through Iconv into a temporary
 * buffer before copying it out. Lengths work in two calls: with a null out buffer only the needed
 * length is stored, and with a buffer that is too small the needed length is still stored and a
 * too-small result is returned. KaConvertCodePage chains these calls: it measures, converts to
 * UTF-16, then converts on to the target code page.
 */
#include "runtime/KaString.h"

#include <iconv.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "runtime/KaCommon.h"
#include "runtime/KaLog.h"
#include "runtime/KaSafeStr.h"
#include "runtime/KaWinError.h"

namespace {

// char16_t text sits in memory in the host's byte order.
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
constexpr const char kUtf16[] = "UTF-16LE";
#else
constexpr const char kUtf16[] = "UTF-16BE";
#endif

// ANSI and UTF-8 both map to the same iconv charset, and any other code page gives null, which the
// public callers turn into KA_E_INVALID_PARAM.
const char* IconvName(uint32_t codePage) {
    switch (codePage) {
        case KA_CP_ANSI:
        case KA_CP_UTF8:
            return "UTF-8";
        case KA_CP_GB18030:
            return "GB18030";
        case KA_CP_CP950:
            return "CP950";
        default:
            return nullptr;
    }
}

// Converts exactly inLen bytes; false on any invalid or incomplete input.
bool Iconv(const char* from, const char* to, const char* in, size_t inLen, std::string& out) {
    iconv_t cd = iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1)) return false;
    // The output starts at four bytes per input byte plus 16. On E2BIG it doubles, and dst is
    // rebuilt from the count already written, because resize may move the data.
    out.assign(inLen * 4 + 16, '\0');
    char* src = const_cast<char*>(in);
    size_t srcLeft = inLen;
    char* dst = out.data();
    size_t dstLeft = out.size();
    bool ok = true;
    while (srcLeft > 0) {
        if (iconv(cd, &src, &srcLeft, &dst, &dstLeft) != static_cast<size_t>(-1)) continue;
        if (errno == E2BIG) {
            size_t used = out.size() - dstLeft;
            out.resize(out.size() * 2);
            dst = out.data() + used;
            dstLeft = out.size() - used;
            continue;
        }
        // Any error other than E2BIG, such as an invalid or cut-off sequence, ends the loop and
        // the result is false, though the bytes written so far are kept.
        ok = false;
        break;
    }
    // A call with null input flushes any closing shift sequence the target charset needs; if that
    // fails, the whole conversion fails.
    if (ok && iconv(cd, nullptr, nullptr, &dst, &dstLeft) == static_cast<size_t>(-1)) ok = false;
    // Trims the buffer to the bytes actually produced.
    out.resize(out.size() - dstLeft);
    iconv_close(cd);
    return ok;
}

size_t Utf16Len(const char16_t* text) {
    return KaWcsLen(text);
}

enum class Outcome { Ok, Invalid, Short };

// Narrow text (with its NUL) to UTF-16; stores the needed length in units.
Outcome NarrowToWide(const char* charset, const char* text, char16_t* out, uint32_t* length,
                     bool& tooLong) {
    std::string converted;
    tooLong = false;
    // strlen + 1 sends the NUL through too, so the output ends in a UTF-16 NUL that units counts:
    // "ab" is 3 bytes in, 6 bytes out, 3 units.
    if (!Iconv(charset, kUtf16, text, std::strlen(text) + 1, converted)) return Outcome::Invalid;
    size_t units = converted.size() / sizeof(char16_t);
    // Lengths must fit in 31 bits. tooLong lets KaMultiByteToUnicode answer KA_E_INVALID_PARAM
    // instead of KA_E_FAIL.
    if (units > 0x7FFFFFFF) {
        tooLong = true;
        return Outcome::Invalid;
    }
    // *length is both input and output: the capacity is read before it is overwritten with the
    // needed count, which the caller gets even on Short.
    uint32_t capacity = *length;
    *length = static_cast<uint32_t>(units);
    if (out == nullptr) return Outcome::Ok;
    if (capacity < units) return Outcome::Short;
    std::memcpy(out, converted.data(), converted.size());
    return Outcome::Ok;
}

Outcome WideToNarrow(const char* charset, const char16_t* text, char* out, uint32_t* length) {
    std::string converted;
    // The byte count includes the terminator: "ab" gives (2 + 1) * 2 = 6 bytes.
    size_t bytes = (Utf16Len(text) + 1) * sizeof(char16_t);
    if (!Iconv(kUtf16, charset, reinterpret_cast<const char*>(text), bytes, converted))
        return Outcome::Invalid;
    if (converted.size() > 0x7FFFFFFF) return Outcome::Invalid;
    uint32_t capacity = *length;
    *length = static_cast<uint32_t>(converted.size());
    if (out == nullptr) return Outcome::Ok;
    if (capacity < converted.size()) return Outcome::Short;
    std::memcpy(out, converted.data(), converted.size());
    return Outcome::Ok;
}

}  // namespace

// This table serves only as a validity check for KaConvertCodePage; the charset actually used
// comes from IconvName.
const char* KaCodePageName(uint32_t codePage) {
    switch (codePage) {
        case KA_CP_ANSI:
            return "";
        case KA_CP_GB18030:
            return "GB18030";
        case KA_CP_CP950:
            return "CP950";
        case KA_CP_UTF8:
            return "UTF-8";
        default:
            return nullptr;
    }
}

// Always converts from UTF-8, whatever the code page, and maps the outcome to Win32-style codes.
KaResult KaAnsiToUnicode(const char* text, char16_t* out, uint32_t* length) {
    if (length == nullptr || text == nullptr) return KA_E_INVALID_PARAM;
    bool tooLong = false;
    switch (NarrowToWide("UTF-8", text, out, length, tooLong)) {
        case Outcome::Ok:
            return KA_OK;
        case Outcome::Short:
            return KA_ERROR_INSUFFICIENT_BUFFER;
        default:
            return KA_ERROR_NO_UNICODE_TRANSLATION;
    }
}

KaResult KaUnicodeToAnsi(const char16_t* text, char* out, uint32_t* length) {
    if (length == nullptr || text == nullptr) return KA_E_INVALID_PARAM;
    switch (WideToNarrow("UTF-8", text, out, length)) {
        case Outcome::Ok:
            return KA_OK;
        case Outcome::Short:
            return KA_ERROR_INSUFFICIENT_BUFFER;
        default:
            return KA_ERROR_NO_UNICODE_TRANSLATION;
    }
}

KaResult KaUnicodeToMultiByte(const char16_t* text, uint32_t codePage, char* out,
                              uint32_t* length) {
    const char* charset = IconvName(codePage);
    // Empty text is rejected here, unlike in KaUnicodeToAnsi. A capacity above 0x7FFFFFFF is
    // rejected only when a buffer is given, since a null buffer only measures.
    if (text == nullptr || text[0] == 0 || charset == nullptr || length == nullptr ||
        (out != nullptr && *length > 0x7FFFFFFF))
        return KA_E_INVALID_PARAM;
    switch (WideToNarrow(charset, text, out, length)) {
        case Outcome::Ok:
            return KA_OK;
        case Outcome::Short:
            return KA_E_BUFFER_TOO_SMALL;
        default:
            return KA_E_FAIL;
    }
}

KaResult KaMultiByteToUnicode(const char* text, uint32_t codePage, char16_t* out,
                              uint32_t* length) {
    const char* charset = IconvName(codePage);
    if (text == nullptr || text[0] == 0 || charset == nullptr || length == nullptr ||
        (out != nullptr && *length > 0x7FFFFFFF))
        return KA_E_INVALID_PARAM;
    bool tooLong = false;
    switch (NarrowToWide(charset, text, out, length, tooLong)) {
        case Outcome::Ok:
            return KA_OK;
        case Outcome::Short:
            return KA_E_BUFFER_TOO_SMALL;
        default:
            // A result too long for 31 bits counts as a bad parameter; any conversion failure
            // counts as KA_E_FAIL.
            return tooLong ? KA_E_INVALID_PARAM : KA_E_FAIL;
    }
}

KaResult KaConvertCodePage(const char* text, uint32_t fromCodePage, uint32_t toCodePage, char* out,
                           uint32_t* length) {
    if (text == nullptr || text[0] == '\0' || KaCodePageName(fromCodePage) == nullptr ||
        KaCodePageName(toCodePage) == nullptr || length == nullptr)
        return KA_E_INVALID_PARAM;
    // With equal code pages the bytes and their NUL are copied as they are, without checking that
    // the text is valid in that encoding.
    if (fromCodePage == toCodePage)
        return KaCopyOutBytes(text, static_cast<uint32_t>(std::strlen(text) + 1), out, length);

    uint32_t wideLen = 0;
    // The first call, with a null buffer, only measures: "ab" in UTF-8 sets wideLen to 3, NUL
    // included.
    KaResult r = KaMultiByteToUnicode(text, fromCodePage, nullptr, &wideLen);
    if (r != KA_OK) {
        KA_LOG_RESULT(r);
        return r;
    }
    std::u16string wide;
    try {
        // assign can throw std::bad_alloc, which is turned into KA_E_NO_MEMORY, so no exception
        // leaves the call.
        wide.assign(wideLen, u'\0');
    } catch (...) {
        KA_LOG_RESULT(KA_E_NO_MEMORY);
        return KA_E_NO_MEMORY;
    }
    r = KaMultiByteToUnicode(text, fromCodePage, wide.data(), &wideLen);
    if (r != KA_OK) {
        KA_LOG_RESULT(r);
        return r;
    }
    // wide holds the terminating NUL, so KaUnicodeToMultiByte finds the end of the text with
    // Utf16Len.
    r = KaUnicodeToMultiByte(wide.data(), toCodePage, out, length);
    if (r != KA_OK) KA_LOG_RESULT(r);
    return r;
}
