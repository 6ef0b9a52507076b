/*
 * Keeps a random pool whose byte state and 16-byte digest are stirred through MD5. RngPoolMix
 * hashes data into the state, and RngPoolGenerate hashes the state back out, feeding half of each
 * digest into the state and handing out the other half. Both of these unlocked steps expect the
 * caller to hold the pool mutex. The AddTo and GetBytesFrom wrappers take the mutex and treat a
 * pool wiped by RngPoolClose as refused or failed. The process-wide pool is built lazily and only
 * closed at exit, never freed.
 */
#include "runtime/crypto/RngPool.h"

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <new>

#include "runtime/KaLog.h"
#include "runtime/KaSafeStr.h"
#include "runtime/KaSystem.h"
#include "runtime/crypto/HashAlgorithms.h"

namespace {
// Bytes handed out per generation round. Each 16-byte MD5 result gives its first 8 bytes back to
// the state and its last 8 to the caller.
constexpr uint32_t kOutputPerRound = 8;
constexpr char kDummySeed[] = "....................";
constexpr int kDummyStirs = 64;

RngPool* g_pool = nullptr;
std::once_flag g_poolOnce;

// Registered with atexit by RngPoolGet. It closes rather than frees, so threads still drawing
// during exit lock a live mutex and get failures.
void CloseProcessPool() {
    RngPoolClose(g_pool);
}

struct PoolLock {
    explicit PoolLock(RngPool* p) : pool(p) { pthread_mutex_lock(&pool->lock); }
    ~PoolLock() { pthread_mutex_unlock(&pool->lock); }
    RngPool* pool;
};

// Hashes the parts in order as one MD5 message, skipping empty ones, then wipes the hash state.
// out may alias an input part because it is written only after the last update.
void Md5Of(uint8_t out[16], std::initializer_list<std::pair<const void*, size_t>> parts) {
    Md5State s;
    Md5Init(&s);
    for (const auto& part : parts)
        if (part.second != 0) Md5Update(&s, static_cast<const uint8_t*>(part.first), part.second);
    Md5Final(&s, out);
    KaSecureZero(&s, sizeof(s));
}

// Wall-clock time in 100-nanosecond ticks, with the seconds shifted by a fixed offset before
// scaling. It is mixed into the first output round together with time().
uint64_t FileTimeNow() {
    struct timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    return (uint64_t(ts.tv_sec) + 11644473600ULL) * 10000000ULL + uint64_t(ts.tv_nsec) / 100;
}
}  // namespace

RngPool* RngPoolCreate(bool pollNow, RngEntropySource source) {
    RngPool* pool = new (std::nothrow) RngPool();
    if (pool == nullptr) return nullptr;
    // Zeroes every field, so counters, indices, entropy and flags all start at 0 or false before
    // the source and lock are set.
    std::memset(static_cast<void*>(pool), 0, sizeof(*pool));
    pool->source = source != nullptr ? source : RngKernelEntropy;
    if (pthread_mutex_init(&pool->lock, nullptr) != 0) {
        delete pool;
        return nullptr;
    }
    if (pollNow) {
        PoolLock hold(pool);
        EntropyPoll(pool);
        // Seeded only when the poll's credit reached RNG_POOL_ENTROPY_NEEDED; otherwise the first
        // draw polls again.
        pool->seeded = pool->entropy >= RNG_POOL_ENTROPY_NEEDED;
    }
    return pool;
}

void RngPoolFree(RngPool* pool) {
    if (pool == nullptr) return;
    pthread_mutex_destroy(&pool->lock);
    KaSecureZero(pool, sizeof(*pool));
    delete pool;
}

void RngPoolClose(RngPool* pool) {
    if (pool == nullptr) return;
    PoolLock hold(pool);
    // Only state and digest are wiped. Counters, source and lock survive, and closed makes the
    // locked wrappers ignore additions and report draws as failed.
    KaSecureZero(pool->state, sizeof(pool->state));
    KaSecureZero(pool->digest, sizeof(pool->digest));
    pool->entropy = 0;
    pool->seeded = false;
    pool->closed = true;
}

RngPool* RngPoolGet() {
    std::call_once(g_poolOnce, [] {
        // Built without polling, so the first draw performs the entropy poll. A failed build
        // leaves g_pool null for every later call, because call_once does not run again after a
        // normal return.
        g_pool = RngPoolCreate(false);
        if (g_pool != nullptr) std::atexit(CloseProcessPool);
    });
    return g_pool;
}

void RngPoolMix(RngPool* pool, const uint8_t* data, size_t n, int32_t credit) {
    if (n == 0) return;
    uint8_t local[RNG_POOL_DIGEST_LENGTH];
    std::memcpy(local, pool->digest, sizeof(local));
    uint32_t c0 = pool->c0, c1 = pool->c1;
    uint32_t s = pool->stateIndex;
    // Advances the write position by n, wrapping at the state size. For example, stateIndex 1020
    // and n 10 give end 1030, so the state counts as full and the index becomes 7.
    uint64_t end = uint64_t(s) + n;
    if (end >= RNG_POOL_STATE_SIZE) {
        pool->stateFill = RNG_POOL_STATE_SIZE;
        pool->stateIndex = uint32_t(end % RNG_POOL_STATE_SIZE);
    } else {
        pool->stateIndex = uint32_t(end);
        if (end > pool->stateFill) pool->stateFill = uint32_t(end);
    }
    // c1 grows by one per 16-byte block, rounding up: n 10 adds 1 and n 33 adds 3. This matches
    // the local ++c1 in the loop.
    pool->c1 += uint32_t(n / RNG_POOL_DIGEST_LENGTH + (n % RNG_POOL_DIGEST_LENGTH != 0));
    for (size_t i = 0; i < n; i += RNG_POOL_DIGEST_LENGTH) {
        size_t k = n - i < RNG_POOL_DIGEST_LENGTH ? n - i : RNG_POOL_DIGEST_LENGTH;
        uint8_t stateBytes[RNG_POOL_DIGEST_LENGTH];
        for (size_t b = 0; b < k; ++b) stateBytes[b] = pool->state[(s + b) % RNG_POOL_STATE_SIZE];
        uint32_t counters[2] = {c0, c1};
        // Each block's new digest chains the previous digest, the state bytes about to be
        // overwritten, the data block and both counters. Its first k bytes are then XORed into the
        // state.
        Md5Of(local, {{local, sizeof(local)}, {stateBytes, k}, {data + i, k}, {counters, 8}});
        ++c1;
        for (size_t b = 0; b < k; ++b) {
            pool->state[s] ^= local[b];
            if (++s >= RNG_POOL_STATE_SIZE) s = 0;
        }
    }
    // Folds the last block's digest into the pool digest, so the next Mix or Generate starts from
    // it.
    for (uint32_t b = 0; b < RNG_POOL_DIGEST_LENGTH; ++b) pool->digest[b] ^= local[b];
    // Credit is added only while the estimate is short, and it may overshoot: entropy 30 plus
    // credit 16 gives 46.
    if (pool->entropy < RNG_POOL_ENTROPY_NEEDED) pool->entropy += credit;
    KaSecureZero(local, sizeof(local));
}

bool RngPoolGenerate(RngPool* pool, uint8_t* out, size_t n) {
    // A zero-length draw returns true without polling or touching the pool, even when unseeded.
    if (n < 1) return true;
    uint32_t pid = KaGetCurrentProcessId();
    uint64_t times[2] = {uint64_t(time(nullptr)), FileTimeNow()};

    if (!pool->seeded) {
        EntropyPoll(pool);
        pool->seeded = pool->entropy >= RNG_POOL_ENTROPY_NEEDED;
        if (!pool->seeded) {
            // While unseeded, each draw spends its length from the estimate, floored at zero.
            // Entropy 20 with n 8 leaves 12; with n 30 it leaves 0.
            int64_t left = int64_t(pool->entropy) - int64_t(n);
            pool->entropy = left < 0 ? 0 : int32_t(left);
        }
    }
    if (!pool->stirred) {
        for (int i = 0; i < kDummyStirs; ++i)
            RngPoolMix(pool, reinterpret_cast<const uint8_t*>(kDummySeed), 16, 0);
        // The flag is set only once seeded, so an unseeded pool is stirred again on every draw.
        if (pool->seeded) pool->stirred = true;
    }

    // m is n rounded up to whole rounds (n 13 gives 16). It is the number of state bytes this draw
    // overwrites and the distance stateIndex moves.
    size_t m = (n + kOutputPerRound - 1) / kOutputPerRound * kOutputPerRound;
    uint8_t local[RNG_POOL_DIGEST_LENGTH];
    std::memcpy(local, pool->digest, sizeof(local));
    uint32_t counters[2] = {pool->c0, pool->c1};
    // An untouched pool has stateFill 0, so the whole state is used. Positions wrap at fill rather
    // than at the full size.
    uint32_t fill = pool->stateFill != 0 ? pool->stateFill : RNG_POOL_STATE_SIZE;
    uint32_t s = pool->stateIndex;
    pool->stateIndex = uint32_t((uint64_t(s) + m) % fill);
    ++pool->c0;

    bool first = true;
    size_t written = 0;
    while (written < n) {
        uint8_t stateBytes[kOutputPerRound];
        for (uint32_t b = 0; b < kOutputPerRound; ++b) stateBytes[b] = pool->state[(s + b) % fill];
        if (first) {
            // Only the first round mixes in the process id and both clocks; later rounds chain
            // from the previous digest.
            Md5Of(local, {{&pid, sizeof(pid)},
                          {times, sizeof(times)},
                          {local, sizeof(local)},
                          {counters, sizeof(counters)},
                          {stateBytes, sizeof(stateBytes)}});
            first = false;
        } else {
            Md5Of(local, {{local, sizeof(local)},
                          {counters, sizeof(counters)},
                          {stateBytes, sizeof(stateBytes)}});
        }
        for (uint32_t b = 0; b < kOutputPerRound; ++b) {
            pool->state[s] ^= local[b];
            if (++s >= fill) s = 0;
        }
        for (uint32_t b = 0; b < kOutputPerRound && written < n; ++b)
            out[written++] = local[kOutputPerRound + b];
    }
    // The new pool digest hashes the pre-draw counters, the last round's digest and the old
    // digest. So it differs from the digest whose second half was just handed out.
    Md5Of(pool->digest, {{counters, sizeof(counters)},
                         {local, sizeof(local)},
                         {pool->digest, sizeof(pool->digest)}});
    KaSecureZero(local, sizeof(local));
    return pool->seeded;
}

void RngPoolAddTo(RngPool* pool, const uint8_t* data, size_t length, int32_t credit) {
    if (pool == nullptr || data == nullptr) return;
    PoolLock hold(pool);
    if (pool->closed) return;
    RngPoolMix(pool, data, length, credit);
}

bool RngPoolGetBytesFrom(RngPool* pool, uint8_t* buffer, size_t length) {
    if (pool == nullptr || buffer == nullptr) return false;
    PoolLock hold(pool);
    if (pool->closed) {
        // Still fill the buffer (callers that loop until a byte is non-zero
        // must not spin for ever), but never call it good.
        RngPoolGenerate(pool, buffer, length);
        return false;
    }
    return RngPoolGenerate(pool, buffer, length);
}

void RngPoolAdd(const uint8_t* data, size_t length) {
    // Credits the whole length as entropy, one unit per byte.
    RngPoolAddTo(RngPoolGet(), data, length, int32_t(length));
}

bool RngPoolGetBytes(uint8_t* buffer, size_t length) {
    return RngPoolGetBytesFrom(RngPoolGet(), buffer, length);
}
