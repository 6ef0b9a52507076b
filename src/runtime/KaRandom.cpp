#include "runtime/KaRandom.h"

#include <sys/random.h>

#include <cerrno>
#include <cstring>

// Draws straight from the kernel's generator; a failure is reported, never
// papered over with weak bytes.
KaResult KaGenRandom(uint8_t* buffer, size_t length) {
    if (buffer == nullptr || length == 0) return KA_E_INVALID_PARAM;
    std::memset(buffer, 0, length);
    size_t done = 0;
    while (done < length) {
        ssize_t got = getrandom(buffer + done, length - done, 0);
        if (got < 0) {
            if (errno == EINTR) continue;
            return KA_E_RANDOM;
        }
        done += static_cast<size_t>(got);
    }
    return KA_OK;
}

KaResult KaGenRandomSeeded(uint8_t* buffer, size_t length) {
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
