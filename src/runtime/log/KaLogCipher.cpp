#include "runtime/log/KaLogCipher.h"

// Until the runtime's own hash and cipher land, libcrypto's one-shot calls
// serve. RC4 is only reachable through the low-level interface there.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/rc4.h>
#include <openssl/sha.h>

bool KaLogSha1(const void* data, size_t length, uint8_t digest[20]) {
    return SHA1(static_cast<const unsigned char*>(data), length, digest) != nullptr;
}

bool KaLogRc4(const uint8_t key[16], uint8_t* data, size_t length) {
    RC4_KEY state;
    RC4_set_key(&state, 16, key);
    RC4(&state, length, data, data);
    return true;
}
