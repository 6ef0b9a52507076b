// Bounded string functions and checked memory functions. Rejected calls are
// logged at level 3 as "<function> failed due to <condition>".
#pragma once
#include <cstdarg>
#include <cstddef>
#include <cstdint>

#include "runtime/KaResult.h"

bool KaStrCat(char* dest, size_t cchDest, const char* src);
bool KaStrCopy(char* dest, size_t cchDest, const char* src);
bool KaStrVPrintf(char* dest, size_t cchDest, const char* format, va_list* argList);
bool KaStrPrintf(char* dest, size_t cchDest, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
int KaStrCmp(const char* a, const char* b);
size_t KaStrLen(const char* text);
size_t KaWcsLen(const char16_t* text);
// Re-entrant tokenizer; context keeps the rest of the text between calls.
char* KaStrTok(char* text, const char* delimiters, char** context);

KaResult KaMemCpy(void* dest, size_t cchDest, const void* src, size_t cchCount);
bool KaMemCpyBool(void* dest, size_t cchDest, const void* src, size_t cchCount);
bool KaMemMove(void* dest, size_t cchDest, const void* src, size_t cchCount);
// Byte order first; when one buffer is a prefix of the other, the length
// difference (lenA - lenB, limited to the range of int). Null or 0 length is
// empty: empty vs empty 0, empty first -1, empty second 1.
int KaMemCmp(const void* a, size_t lenA, const void* b, size_t lenB);
KaResult KaMemAlloc(void** out, const void* src, size_t size);
void KaMemFree(void** pointer);
void KaMemSet(void* buffer, int value, size_t length);
// Wipes memory in a way the compiler cannot drop (for secrets).
void KaSecureZero(void* buffer, size_t length);
void KaXorBuffer(const void* src, void* dest, size_t length);
