// Text conversions between the window texts (UTF-16), the UTF-8 texts the
// device API takes, and the ANSI code page (UTF-8 on this system). Every
// conversion is bounded by the output's capacity and either writes the whole
// text with its terminator or fails: on failure the output holds an empty
// text (nothing of a half-converted PIN is left in it) and the length is 0.
// Texts that are not valid in their encoding fail rather than being altered.
// No heap copy of the text is made, so a converted secret lives only in the
// caller's buffer, which the caller wipes.
#pragma once
#include <QString>
#include <cstdint>

// ANSI text to UTF-8 into `out` of `capacity` bytes. Returns the bytes
// written with the terminator, 0 on failure.
uint32_t AnsiToUtf8(const char* text, char* out, uint32_t capacity);
// UTF-8 text to ANSI, the same way.
uint32_t Utf8ToAnsi(const char* text, char* out, uint32_t capacity);

// UTF-16 text to UTF-8. *length is the capacity of `out` in, and the bytes
// written with the terminator out. Returns 0, or the error: 87 for a missing
// argument, 122 when the capacity is too small, 1113 for text that is not
// valid UTF-16; then *length is 0.
uint32_t WideToUtf8(const char16_t* text, char* out, uint32_t* length);
uint32_t WideToUtf8(const QString& text, char* out, uint32_t* length);
