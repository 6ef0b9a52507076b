// Code-page conversions. Lengths are counted in units of the output (bytes
// for narrow text, 16-bit units for UTF-16), the terminating NUL included.
// The system ANSI code page (0) is UTF-8 on this platform.
#pragma once
#include <cstdint>

#include "runtime/KaResult.h"

constexpr uint32_t KA_CP_ANSI = 0;
constexpr uint32_t KA_CP_GB18030 = 54936;
constexpr uint32_t KA_CP_CP950 = 950;
constexpr uint32_t KA_CP_UTF8 = 65001;

// Name of a supported code page ("" for ANSI), null for any other.
const char* KaCodePageName(uint32_t codePage);

KaResult KaAnsiToUnicode(const char* text, char16_t* out, uint32_t* length);
KaResult KaUnicodeToAnsi(const char16_t* text, char* out, uint32_t* length);
KaResult KaUnicodeToMultiByte(const char16_t* text, uint32_t codePage, char* out, uint32_t* length);
KaResult KaMultiByteToUnicode(const char* text, uint32_t codePage, char16_t* out, uint32_t* length);
KaResult KaConvertCodePage(const char* text, uint32_t fromCodePage, uint32_t toCodePage, char* out,
                           uint32_t* length);
