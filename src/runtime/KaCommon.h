// Library start and stop, the library spin lock, and the copy-out helpers
// behind the size-query convention (a null output asks for the size).
#pragma once
#include <cstddef>
#include <cstdint>

#include "runtime/KaResult.h"

constexpr const char KA_COMMON_VERSION_TEXT[] = "KaCommon lib version 6.4.0.11";

KaResult KaCommonInit();
KaResult KaCommonFinal();
// Number of KaCommonInit calls not yet matched by KaCommonFinal.
uint32_t KaCommonRefCount();

void KaSpinLock(volatile uint32_t* word);
void KaSpinUnlock(volatile uint32_t* word);
bool KaCompareExchange(volatile uint32_t* address, uint32_t expected, uint32_t desired);

KaResult KaCopyOutString(const char* src, size_t length, char* out, uint32_t* size);
KaResult KaCopyOutArray(const void* src, uint32_t count, void* out, uint32_t* outCount,
                        size_t elementSize);
KaResult KaCopyOutBytes(const void* src, uint32_t length, void* out, uint32_t* outLength);
