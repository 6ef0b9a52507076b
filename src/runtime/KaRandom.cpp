#include "runtime/KaRandom.h"

#include <cstring>

#include "runtime/KaSafeStr.h"
#include "runtime/KaSystem.h"
#include "runtime/crypto/ByteOrder.h"
#include "runtime/crypto/RngPool.h"

namespace {
constexpr size_t kMaxPiece = 0x7FFFFFFF;
}

// Every piece is drawn even after an unseeded one, so the caller's buffer is
// always filled; the result says whether it can be trusted.
KaResult KaGenRandom(uint8_t* buffer, size_t length) {
    if (buffer == nullptr || length == 0) return KA_E_INVALID_PARAM;
    std::memset(buffer, 0, length);
    KaResult result = KA_OK;
    for (size_t done = 0; done < length;) {
        size_t piece = length - done < kMaxPiece ? length - done : kMaxPiece;
        if (!RngPoolGetBytes(buffer + done, piece)) result = KA_E_RANDOM;
        done += piece;
    }
    return result;
}

// Stirs the pool with the tick count, process and thread ids and 32 bytes of
// its own output before drawing. None of that is secret, so it is mixed in
// without an entropy credit: only the kernel's generator can seed the pool.
KaResult KaGenRandomSeeded(uint8_t* buffer, size_t length) {
    if (buffer == nullptr || length == 0) return KA_E_INVALID_PARAM;
    uint8_t stir[48] = {};
    StoreBe32(stir, KaGetTickCount());
    StoreBe32(stir + 4, KaGetCurrentProcessId());
    StoreBe32(stir + 8, KaGetCurrentThreadId());
    RngPoolGetBytes(stir + 16, 32);
    RngPoolAddTo(RngPoolGet(), stir, sizeof(stir), 0);
    KaSecureZero(stir, sizeof(stir));
    return KaGenRandom(buffer, length);
}

void KaRandomBytes(uint8_t* buffer, size_t length) {
    if (buffer != nullptr && length != 0) KaGenRandomSeeded(buffer, length);
}

void KaRandomNonZeroBytes(uint8_t* buffer, size_t length) {
    if (buffer == nullptr || length == 0) return;
    KaGenRandomSeeded(buffer, length);
    for (size_t i = 0; i < length; ++i)
        while (buffer[i] == 0) KaGenRandom(buffer + i, 1);
}
