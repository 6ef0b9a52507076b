/*
 * Character checks on NUL-terminated byte strings for PINs and OTP seeds: hex and Base32 tests,
 * run, repeat and palindrome tests, and a count of character classes. Bytes are read as signed, so
 * any byte at or above 0x80 becomes negative and falls outside every range tested.
 */
#include "app/common/InputChecks.h"

#include <cstring>

namespace {

// Bytes as the rules see them: signed.
int At(const char* s, size_t i) {
    return static_cast<signed char>(s[i]);
}

bool InRange(int c, char low, char high) {
    return c >= low && c <= high;
}

// A run in one direction: `step` +1 or -1; a wrap pair (from, to) restarts it.
bool IsRun(const char* s, int step) {
    const size_t n = s ? std::strlen(s) : 0;
    if (n < 2) return true;
    // Each byte must equal the anchor plus step times its distance from it. For "7890", '8' and
    // '9' follow the anchor '7', then '0' after '9' wraps and becomes the new anchor, so it
    // passes; "1357" fails at '3'. Strings shorter than two count as runs.
    size_t anchor = 0;
    for (size_t i = 1; i < n; i++) {
        const int prev = At(s, i - 1), c = At(s, i);
        const bool wraps = step > 0 ? (c == '0' && prev == '9') || (c == 'a' && prev == 'z') ||
                                          (c == 'A' && prev == 'Z')
                                    : (c == '9' && prev == '0') || (c == 'z' && prev == 'a') ||
                                          (c == 'Z' && prev == 'A');
        if (wraps) {
            anchor = i;
            continue;
        }
        if (c != At(s, anchor) + step * static_cast<int>(i - anchor)) return false;
    }
    return true;
}

}  // namespace

uint32_t IsHexString(const char* s) {
    if (!s) return 0;
    const size_t n = std::strlen(s);
    // Empty or odd-length strings are refused: "abc" gives 0 and "0a" gives 1.
    if (n == 0 || n % 2 != 0) return 0;
    for (size_t i = 0; i < n; i++) {
        const int c = At(s, i);
        if (!InRange(c, '0', '9') && !InRange(c, 'a', 'f') && !InRange(c, 'A', 'F')) return 0;
    }
    return 1;
}

bool IsAscendingRun(const char* s) {
    return IsRun(s, +1);
}

bool IsDescendingRun(const char* s) {
    return IsRun(s, -1);
}

bool IsSequentialPin(const char* s) {
    return IsAscendingRun(s) || IsDescendingRun(s);
}

bool HasFourRepeated(const char* s) {
    const size_t n = s ? std::strlen(s) : 0;
    // "11112" matches at position 0; strings under four bytes never match.
    for (size_t p = 0; p + 3 < n; p++)
        if (s[p] == s[p + 1] && s[p] == s[p + 2] && s[p] == s[p + 3]) return true;
    return false;
}

bool IsPalindromePin(const char* s) {
    const size_t n = s ? std::strlen(s) : 0;
    // Compares from both ends inward; "1221" and the empty string both pass.
    for (size_t i = 0, j = n; i + 1 < j; i++, j--)
        if (s[i] != s[j - 1]) return false;
    return true;
}

bool IsAllDigits(const char* s) {
    for (size_t i = 0; s && s[i]; i++)
        if (!InRange(At(s, i), '0', '9')) return false;
    return true;
}

int CountCharClasses(const char* s) {
    bool digit = false, lower = false, upper = false, other = false;
    for (size_t i = 0; s && s[i]; i++) {
        const int c = At(s, i);
        if (InRange(c, '0', '9'))
            digit = true;
        else if (InRange(c, 'a', 'z'))
            lower = true;
        else if (InRange(c, 'A', 'Z'))
            upper = true;
        else
            other = true;
    }
    // "Ab1!" has all four classes and gives 4.
    return int(digit) + int(lower) + int(upper) + int(other);
}

// Strips trailing '=' padding in place, then accepts only A–Z and 2–7, so lower-case letters fail;
// null counts as bad.
uint32_t HasNonBase32Char(char* s) {
    if (!s) return 1;
    size_t n = std::strlen(s);
    while (n > 0 && s[n - 1] == '=') s[--n] = '\0';
    for (size_t i = 0; i < n; i++) {
        const int c = At(s, i);
        if (!InRange(c, 'A', 'Z') && !InRange(c, '2', '7')) return 1;
    }
    return 0;
}

bool IsValidSeed(char* s, bool hex) {
    if (!s || s[0] == '\0') return false;
    if (hex) return IsHexString(s) == 1;
    // The padding strip may shorten the string, so "====" becomes empty and fails here.
    return HasNonBase32Char(s) == 0 && s[0] != '\0';
}
