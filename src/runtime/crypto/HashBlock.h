// The block buffering and length padding that every Merkle-Damgard hash
// shares. Each algorithm brings only its compression function, which takes
// a run of whole blocks.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "runtime/crypto/ByteOrder.h"

template <size_t kBlock>
struct MdBuffer {
    uint8_t buf[kBlock];
    uint32_t fill;
    uint64_t totalLow;   // message length in bytes
    uint64_t totalHigh;  // carries for the 128-bit length of the 128-byte-block hashes
};

template <size_t kBlock, class Compress>
void MdUpdate(MdBuffer<kBlock>& m, const uint8_t* data, size_t n, Compress compress) {
    uint64_t before = m.totalLow;
    m.totalLow += n;
    if (m.totalLow < before) ++m.totalHigh;
    if (m.fill != 0) {
        size_t take = kBlock - m.fill;
        if (take > n) take = n;
        std::memcpy(m.buf + m.fill, data, take);
        m.fill += uint32_t(take);
        data += take;
        n -= take;
        if (m.fill < kBlock) return;
        compress(m.buf, 1);
        m.fill = 0;
    }
    if (n >= kBlock) {
        compress(data, n / kBlock);
        data += n - n % kBlock;
        n %= kBlock;
    }
    if (n != 0) {
        std::memcpy(m.buf, data, n);
        m.fill = uint32_t(n);
    }
}

// Appends 0x80, zeros and the bit length (8 bytes for 64-byte blocks, 16 for
// 128-byte blocks), big- or little-endian, and compresses what is left.
template <size_t kBlock, class Compress>
void MdFinish(MdBuffer<kBlock>& m, bool bigEndianLength, Compress compress) {
    constexpr size_t kLenBytes = kBlock == 128 ? 16 : 8;
    uint64_t bitsLow = m.totalLow << 3;
    uint64_t bitsHigh = (m.totalHigh << 3) | (m.totalLow >> 61);
    m.buf[m.fill++] = 0x80;
    if (m.fill > kBlock - kLenBytes) {
        std::memset(m.buf + m.fill, 0, kBlock - m.fill);
        compress(m.buf, 1);
        m.fill = 0;
    }
    std::memset(m.buf + m.fill, 0, kBlock - m.fill);
    uint8_t* len = m.buf + kBlock - 8;
    if (bigEndianLength) {
        StoreBe64(len, bitsLow);
        if (kLenBytes == 16) StoreBe64(len - 8, bitsHigh);
    } else {
        StoreLe64(len, bitsLow);
    }
    compress(m.buf, 1);
    m.fill = 0;
}
