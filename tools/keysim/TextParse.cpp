/*
 * Reads words of text strictly: each function either accepts the whole word and writes *out, or
 * returns false and leaves *out untouched. HexValue serves the hex readers, ParseCount builds on
 * ParseNumber, and IsUtf8 checks one lead byte and its continuation bytes at a time.
 */
#include "TextParse.h"

#include <cerrno>
#include <cstdlib>

namespace keysim {
namespace {

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

bool ParseNumber(const std::string& text, uint64_t max, uint64_t* out) {
    // strtoull would accept a sign or a leading space, so they are refused before it runs.
    if (text.empty() || text[0] == '-' || text[0] == '+' || text[0] == ' ') return false;
    char* end = nullptr;
    errno = 0;
    const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    unsigned long long v = std::strtoull(text.c_str(), &end, hex ? 16 : 10);
    // end must reach the terminating NUL, so "12ab" or a bare "0x" fails; overflow (ERANGE) and
    // values above max fail too.
    if (errno != 0 || *end != '\0' || v > max) return false;
    *out = v;
    return true;
}

bool ParseCount(const std::string& text, int max, int* out) {
    // ParseNumber refuses signs, so the one negative value is matched as text first.
    if (text == "-1") return *out = -1, true;
    uint64_t v;
    if (!ParseNumber(text, static_cast<uint64_t>(max), &v)) return false;
    *out = static_cast<int>(v);
    return true;
}

bool ParseBool(const std::string& text, bool* out) {
    if (text == "1" || text == "true" || text == "yes") return *out = true, true;
    if (text == "0" || text == "false" || text == "no") return *out = false, true;
    return false;
}

bool ParseHexBytes(const std::string& text, std::vector<uint8_t>* out) {
    if (text.size() % 2 != 0) return false;
    std::vector<uint8_t> bytes;
    for (size_t i = 0; i < text.size(); i += 2) {
        int hi = HexValue(text[i]), lo = HexValue(text[i + 1]);
        if (hi < 0 || lo < 0) return false;
        // Example: "0aFF" gives {0x0a, 0xff}; an odd length or any non-hex digit refuses the whole
        // word.
        bytes.push_back(static_cast<uint8_t>(hi << 4 | lo));
    }
    *out = std::move(bytes);
    return true;
}

bool ParseHexNumber(const std::string& text, uint64_t max, uint64_t* out) {
    // At most 16 digits, so the shifts below cannot push bits past 64.
    if (text.empty() || text.size() > 16) return false;
    uint64_t v = 0;
    for (char c : text) {
        int d = HexValue(c);
        if (d < 0) return false;
        v = v << 4 | static_cast<uint64_t>(d);
    }
    if (v > max) return false;
    *out = v;
    return true;
}

bool ParseEscapedText(const std::string& text, std::string* out) {
    std::string s;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            s += text[i];
            continue;
        }
        // An escape needs two more characters: "%4" and a trailing "%" fail, while "a%20b" gives
        // "a b".
        if (i + 2 >= text.size()) return false;
        int hi = HexValue(text[i + 1]), lo = HexValue(text[i + 2]);
        if (hi < 0 || lo < 0) return false;
        s += static_cast<char>(hi << 4 | lo);
        i += 2;
    }
    *out = std::move(s);
    return true;
}

bool IsUtf8(const std::string& text) {
    size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<uint8_t>(text[i]);
        size_t follow = 0;
        uint32_t cp = 0, least = 0;
        if (lead < 0x80) {
            ++i;
            continue;
        } else if (lead >= 0xC2 && lead <= 0xDF) {
            follow = 1, cp = lead & 0x1F, least = 0x80;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            follow = 2, cp = lead & 0x0F, least = 0x800;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            follow = 3, cp = lead & 0x07, least = 0x10000;
        } else {
            return false;  // a continuation byte alone, C0/C1 or F5 and above
        }
        // The bytes left, lead included, must number at least follow + 1.
        if (text.size() - i <= follow) return false;
        for (size_t k = 1; k <= follow; ++k) {
            const auto b = static_cast<uint8_t>(text[i + k]);
            if ((b & 0xC0) != 0x80) return false;
            cp = cp << 6 | (b & 0x3F);
        }
        // Example: E2 82 AC builds 2, then 0x82, then 0x20AC, which passes; E0 80 80 builds 0,
        // below 0x800, an overlong form.
        if (cp < least || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        i += follow + 1;
    }
    return true;
}

}  // namespace keysim
