// Strict readers for the words of the control language and of model
// settings: a word is taken whole or refused, never half read.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace keysim {

// Decimal, or hexadecimal after 0x; at most max.
bool ParseNumber(const std::string& text, uint64_t max, uint64_t* out);
// A count of a fault: -1 (for ever) or 0 to max.
bool ParseCount(const std::string& text, int max, int* out);
// 1/true/yes or 0/false/no.
bool ParseBool(const std::string& text, bool* out);
// Hexadecimal digits only, an even number of them, as bytes.
bool ParseHexBytes(const std::string& text, std::vector<uint8_t>* out);
// Hexadecimal digits only (no 0x), at most max.
bool ParseHexNumber(const std::string& text, uint64_t max, uint64_t* out);
// Text with %XX escapes (so that a word can carry blanks or any byte).
bool ParseEscapedText(const std::string& text, std::string* out);
// Well-formed UTF-8: no stray or missing continuation bytes, no overlong
// forms, no surrogates, nothing above U+10FFFF.
bool IsUtf8(const std::string& text);

}  // namespace keysim
