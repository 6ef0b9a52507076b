// Loads, stores and rotations shared by the hash and cipher code.
#pragma once
#include <cstdint>

// Building the value byte by byte works at any alignment and gives the same result on any host
// byte order.
inline uint32_t LoadBe32(const uint8_t* p) {
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}
inline uint32_t LoadLe32(const uint8_t* p) {
    return (uint32_t(p[3]) << 24) | (uint32_t(p[2]) << 16) | (uint32_t(p[1]) << 8) | p[0];
}
inline uint64_t LoadBe64(const uint8_t* p) {
    return (uint64_t(LoadBe32(p)) << 32) | LoadBe32(p + 4);
}
inline uint64_t LoadLe64(const uint8_t* p) {
    // The high word comes from bytes 4 to 7 and the low word from bytes 0 to 3.
    return (uint64_t(LoadLe32(p + 4)) << 32) | LoadLe32(p);
}
inline void StoreBe32(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v >> 24);
    p[1] = uint8_t(v >> 16);
    p[2] = uint8_t(v >> 8);
    p[3] = uint8_t(v);
}
inline void StoreLe32(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}
// The high word is stored first, in bytes 0 to 3.
inline void StoreBe64(uint8_t* p, uint64_t v) {
    StoreBe32(p, uint32_t(v >> 32));
    StoreBe32(p + 4, uint32_t(v));
}
inline void StoreLe64(uint8_t* p, uint64_t v) {
    StoreLe32(p, uint32_t(v));
    StoreLe32(p + 4, uint32_t(v >> 32));
}
// Both shift counts are masked, so an n of 0 or 32 never shifts by the full width;
// Rotl32(0x80000001, 1) gives 0x00000003.
inline uint32_t Rotl32(uint32_t v, unsigned n) {
    return (v << (n & 31)) | (v >> ((32 - n) & 31));
}
inline uint32_t Rotr32(uint32_t v, unsigned n) {
    return (v >> (n & 31)) | (v << ((32 - n) & 31));
}
// The same masking for 64 bits, so n is taken modulo 64.
inline uint64_t Rotl64(uint64_t v, unsigned n) {
    return (v << (n & 63)) | (v >> ((64 - n) & 63));
}
inline uint64_t Rotr64(uint64_t v, unsigned n) {
    return (v >> (n & 63)) | (v << ((64 - n) & 63));
}
