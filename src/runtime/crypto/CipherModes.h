// ECB and CBC over any block function. A null IV stands for an all-zero IV;
// the IV is read, never updated. The output may be the input buffer itself:
// CBC decryption keeps the previous ciphertext block aside before it is
// overwritten.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>

template <size_t kBlock, class Block>
void EcbRun(Block block, const uint8_t* in, size_t length, uint8_t* out) {
    for (size_t i = 0; i < length; i += kBlock) block(in + i, out + i);
}

template <size_t kBlock, class Block>
void CbcEncryptRun(Block block, const uint8_t* iv, const uint8_t* in, size_t length, uint8_t* out) {
    uint8_t chain[kBlock] = {};
    if (iv != nullptr) std::memcpy(chain, iv, kBlock);
    for (size_t i = 0; i < length; i += kBlock) {
        for (size_t k = 0; k < kBlock; ++k) chain[k] ^= in[i + k];
        block(chain, out + i);
        std::memcpy(chain, out + i, kBlock);
    }
}

template <size_t kBlock, class Block>
void CbcDecryptRun(Block block, const uint8_t* iv, const uint8_t* in, size_t length, uint8_t* out) {
    uint8_t chain[kBlock] = {};
    if (iv != nullptr) std::memcpy(chain, iv, kBlock);
    uint8_t saved[kBlock];
    uint8_t plain[kBlock];
    for (size_t i = 0; i < length; i += kBlock) {
        std::memcpy(saved, in + i, kBlock);
        block(saved, plain);
        for (size_t k = 0; k < kBlock; ++k) out[i + k] = plain[k] ^ chain[k];
        std::memcpy(chain, saved, kBlock);
    }
}
