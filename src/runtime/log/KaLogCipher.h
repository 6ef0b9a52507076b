// The two primitives the file log needs from the crypto library.
#pragma once
#include <cstddef>
#include <cstdint>

bool KaLogSha1(const void* data, size_t length, uint8_t digest[20]);
// Enciphers (or deciphers: the stream cipher is its own inverse) in place.
bool KaLogRc4(const uint8_t key[16], uint8_t* data, size_t length);
