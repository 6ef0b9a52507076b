// Entropy for the random pool: the kernel's generator (the only credited
// source), then uncredited timers, memory figures and the process id.
#include <sys/random.h>
#include <sys/sysinfo.h>

#include <cerrno>
#include <cstring>
#include <ctime>

#include "runtime/KaSafeStr.h"
#include "runtime/KaSystem.h"
#include "runtime/crypto/RngPool.h"

namespace {
constexpr size_t kKernelBytes = 64;
}

// getrandom may return fewer bytes than asked for, so this loops until length bytes are filled.
// EINTR is retried, any other failure returns false, and a zero length returns true without a
// call.
bool RngKernelEntropy(uint8_t* buffer, size_t length) {
    size_t done = 0;
    while (done < length) {
        ssize_t got = getrandom(buffer + done, length - done, 0);
        if (got < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        done += size_t(got);
    }
    return true;
}

void EntropyTimer(RngPool* pool) {
    struct timespec ts;
    // Once clock_gettime fails, timerFailed stays set and every later call goes straight to the
    // tick count.
    if (!pool->timerFailed && clock_gettime(CLOCK_MONOTONIC, &ts) == 0) {
        // Nanoseconds on the monotonic clock, e.g. 2 s and 5 ns give 2000000005.
        uint64_t counter = uint64_t(ts.tv_sec) * 1000000000ULL + uint64_t(ts.tv_nsec);
        RngPoolMix(pool, reinterpret_cast<const uint8_t*>(&counter), sizeof(counter), 0);
        return;
    }
    pool->timerFailed = true;
    uint32_t tick = KaGetTickCount();
    RngPoolMix(pool, reinterpret_cast<const uint8_t*>(&tick), sizeof(tick), 0);
}

int EntropyPoll(RngPool* pool) {
    uint8_t buffer[kKernelBytes];
    // Only this input is credited, with kKernelBytes. If the source fails, nothing is mixed in,
    // but the buffer is still wiped.
    if (pool->source(buffer, sizeof(buffer)))
        RngPoolMix(pool, buffer, sizeof(buffer), kKernelBytes);
    KaSecureZero(buffer, sizeof(buffer));

    EntropyTimer(pool);

    // Memory figures and the process id are guessable: mixed in, not credited.
    struct sysinfo info;
    // Zeroing first means a failed sysinfo mixes in zeros rather than stack contents.
    std::memset(&info, 0, sizeof(info));
    sysinfo(&info);
    uint64_t memory[4] = {info.totalram, info.freeram, info.totalswap, info.freeswap};
    RngPoolMix(pool, reinterpret_cast<const uint8_t*>(memory), sizeof(memory), 0);
    uint32_t pid = KaGetCurrentProcessId();
    RngPoolMix(pool, reinterpret_cast<const uint8_t*>(&pid), sizeof(pid), 0);
    // Returns 1 whatever the sources did.
    return 1;
}
