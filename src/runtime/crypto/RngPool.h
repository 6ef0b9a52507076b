// The process's random pool: a message-digest pool with MD5 as its mixing
// function, a 1023-byte state stirred by every addition and draw, and an
// entropy estimate that must reach 32 bytes before the pool counts as
// seeded. Only the kernel's generator is credited with entropy; timers,
// memory figures and ids are mixed in uncredited, so a pool whose entropy
// source fails keeps reporting itself unseeded instead of handing out weak
// bytes as good ones.
#pragma once
#include <pthread.h>

#include <cstddef>
#include <cstdint>

constexpr uint32_t RNG_POOL_STATE_SIZE = 1023;
constexpr uint32_t RNG_POOL_DIGEST_LENGTH = 16;
constexpr int32_t RNG_POOL_ENTROPY_NEEDED = 32;

// Fills buffer with length bytes of operating-system entropy; false on failure.
using RngEntropySource = bool (*)(uint8_t* buffer, size_t length);

struct RngPool {
    uint8_t state[RNG_POOL_STATE_SIZE + RNG_POOL_DIGEST_LENGTH];
    uint32_t stateFill;   // bytes of state in use, 0..1023
    uint32_t stateIndex;  // next state position, 0..1022
    uint8_t digest[RNG_POOL_DIGEST_LENGTH];
    uint32_t c0;
    uint32_t c1;
    int32_t entropy;
    bool stirred;
    bool seeded;
    bool timerFailed;  // the high-resolution clock failed once: use the tick count
    bool closed;       // wiped at process exit: draws fail from then on
    RngEntropySource source;
    pthread_mutex_t lock;
};

// The process-wide pool, created on first use; null when creation failed.
RngPool* RngPoolGet();
// Mixes data in under the pool lock, credited with length bytes of entropy.
void RngPoolAdd(const uint8_t* data, size_t length);
// Draws under the pool lock; true when the pool is seeded (the bytes are
// written either way).
bool RngPoolGetBytes(uint8_t* buffer, size_t length);

// Wipes the pool's secrets and makes every later draw fail, but keeps the
// memory and the lock alive: threads still running while the process exits
// may draw, and must get a failure rather than a freed pool.
void RngPoolClose(RngPool* pool);

// A separate pool (tests use their own); pollNow polls entropy at once.
// source null means the kernel's generator.
RngPool* RngPoolCreate(bool pollNow, RngEntropySource source = nullptr);
void RngPoolFree(RngPool* pool);

// Unlocked steps; the caller holds the pool lock.
void RngPoolMix(RngPool* pool, const uint8_t* data, size_t n, int32_t credit);
bool RngPoolGenerate(RngPool* pool, uint8_t* out, size_t n);
int EntropyPoll(RngPool* pool);
void EntropyTimer(RngPool* pool);

// Locked variants on a given pool.
void RngPoolAddTo(RngPool* pool, const uint8_t* data, size_t length, int32_t credit);
bool RngPoolGetBytesFrom(RngPool* pool, uint8_t* buffer, size_t length);

// The kernel's generator (getrandom), the default entropy source.
bool RngKernelEntropy(uint8_t* buffer, size_t length);
