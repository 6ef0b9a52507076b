// Tests of what the user types: the rules a new PIN is held to (runs,
// repeats, palindromes, character classes), and hexadecimal and Base32 seed
// texts. Each takes a NUL-terminated byte string and looks at its bytes as
// signed 8-bit values (so every byte of a non-ASCII character is "other").
#pragma once
#include <cstdint>

// 1 for a non-empty text of even length made of 0-9, a-f, A-F; else 0.
uint32_t IsHexString(const char* s);
// Consecutive character codes going up, where 9 -> 0, z -> a and Z -> A
// start the run again (0123, 7890, xyzab); true below two characters.
bool IsAscendingRun(const char* s);
// The same going down, where 0 -> 9, a -> z and A -> Z start again (3210, 1098).
bool IsDescendingRun(const char* s);
bool IsSequentialPin(const char* s);
// Four equal bytes in a row somewhere.
bool HasFourRepeated(const char* s);
// Reads the same backwards; true below two characters.
bool IsPalindromePin(const char* s);
// Only 0-9; true for an empty text.
bool IsAllDigits(const char* s);
// How many of digits, lower case, upper case and other bytes occur (0 to 4).
int CountCharClasses(const char* s);
// Strips trailing '=' in place, then 1 when a byte is outside the upper-case
// Base32 alphabet A-Z, 2-7 (an empty remainder is 0; a null text is 1).
uint32_t HasNonBase32Char(char* s);

// A seed as the OTP dialogs take it: hexadecimal text when `hex`, else Base32
// whose trailing '=' are stripped in place. Text with nothing left after the
// padding is no seed.
bool IsValidSeed(char* s, bool hex);
