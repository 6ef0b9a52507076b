// Random bytes for keys, nonces and padding.
#pragma once
#include <cstddef>
#include <cstdint>

#include "runtime/KaResult.h"

KaResult KaGenRandom(uint8_t* buffer, size_t length);
KaResult KaGenRandomSeeded(uint8_t* buffer, size_t length);
void KaRandomBytes(uint8_t* buffer, size_t length);
void KaRandomNonZeroBytes(uint8_t* buffer, size_t length);
