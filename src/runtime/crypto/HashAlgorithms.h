// The working states and entry points of the individual digest algorithms.
// Each Init sets the standard initial values; each Load takes the exported
// chaining value (in the byte layout KaHash.h lists) with an
// empty message; Final writes the digest.
#pragma once
#include <cstddef>
#include <cstdint>

#include "runtime/crypto/HashBlock.h"

struct Md5State {
    uint32_t h[4];
    MdBuffer<64> m;
};
void Md5Init(Md5State* s);
void Md5Load(Md5State* s, const uint8_t state[16]);
void Md5Update(Md5State* s, const uint8_t* data, size_t n);
void Md5Final(Md5State* s, uint8_t out[16]);

struct Sha1State {
    uint32_t h[5];
    MdBuffer<64> m;
};
void Sha1Init(Sha1State* s);
void Sha1Load(Sha1State* s, const uint8_t state[20]);
void Sha1Update(Sha1State* s, const uint8_t* data, size_t n);
void Sha1Final(Sha1State* s, uint8_t out[20]);

struct Sha256State {
    uint32_t h[8];
    MdBuffer<64> m;
};
void Sha256Init(Sha256State* s);
void Sha256Load(Sha256State* s, const uint8_t state[32]);
void Sha256Update(Sha256State* s, const uint8_t* data, size_t n);
void Sha256Final(Sha256State* s, uint8_t out[32]);

// SHA-384 and SHA-512 share the state; digestSize (48 or 64) picks the variant.
struct Sha512State {
    uint64_t h[8];
    MdBuffer<128> m;
};
void Sha512Init(Sha512State* s, size_t digestSize);
void Sha512Load(Sha512State* s, const uint8_t state[64]);
void Sha512Update(Sha512State* s, const uint8_t* data, size_t n);
void Sha512Final(Sha512State* s, uint8_t* out, size_t digestSize);

struct Sm3State {
    uint32_t h[8];
    MdBuffer<64> m;
};
void Sm3Init(Sm3State* s);
void Sm3Load(Sm3State* s, const uint8_t state[32]);
void Sm3Update(Sm3State* s, const uint8_t* data, size_t n);
void Sm3Final(Sm3State* s, uint8_t out[32]);

struct Rmd160State {
    uint32_t h[5];
    MdBuffer<64> m;
};
void Rmd160Init(Rmd160State* s);
void Rmd160Load(Rmd160State* s, const uint8_t state[20]);
void Rmd160Update(Rmd160State* s, const uint8_t* data, size_t n);
void Rmd160Final(Rmd160State* s, uint8_t out[20]);

// The Keccak sponge behind SHA-3 (padding byte 0x06) and Keccak as first
// submitted, before SHA-3 (padding byte 0x01).
struct KeccakState {
    uint64_t a[25];
    uint32_t rate;    // bytes absorbed per permutation: 200 - 2 x digest size
    uint32_t fill;    // bytes of the current block absorbed so far
    uint32_t digest;  // digest size in bytes
    uint8_t padByte;
};
uint32_t KeccakRate(uint32_t digestSize);
void KeccakInit(KeccakState* s, uint32_t digestSize, uint8_t padByte);
void KeccakLoad(KeccakState* s, const uint8_t state[200]);
void KeccakUpdate(KeccakState* s, const uint8_t* data, size_t n);
void KeccakFinal(KeccakState* s, uint8_t* out);
void KeccakF1600(uint64_t a[25]);
