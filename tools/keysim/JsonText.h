// Small helpers for the control dump's JSON.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace keysim {

inline std::string JsonQuote(const std::string& s) {
    std::string out = "\"";
    for (char c : s) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (static_cast<unsigned char>(c) < 0x20) {
            char esc[8];
            std::snprintf(esc, sizeof(esc), "\\u%04x", c);
            out += esc;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

// Two lower-case hex digits per byte, high nibble first; an empty vector gives an empty string.
inline std::string HexText(const std::vector<uint8_t>& bytes) {
    static const char kDigits[] = "0123456789abcdef";
    std::string s;
    for (uint8_t b : bytes) {
        s += kDigits[b >> 4];
        s += kDigits[b & 15];
    }
    return s;
}

// The literal is returned unquoted, ready to drop into JSON.
inline const char* JsonBool(bool b) {
    return b ? "true" : "false";
}

}  // namespace keysim
