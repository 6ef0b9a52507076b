/*
 * Tests the entropy pool and the public KaGenRandom family built on it. Private pools from
 * RngPoolCreate are driven directly through RngPoolGetBytesFrom and RngPoolAddTo. Their fields
 * (stateIndex, seeded, entropy, state) are read to check the bookkeeping, and each pool is
 * released with RngPoolFree. The process-wide pool from RngPoolGet is shared by all KaRandom
 * tests. Reseed swaps that pool's entropy source under its mutex, so one test can force a kernel
 * failure and then restore the kernel source before later tests draw.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <thread>

#include "crypto_test_util.h"
#include "runtime/KaRandom.h"
#include "runtime/crypto/RngPool.h"

namespace {
// An entropy source that reports failure on every call and fills nothing.
bool FailingSource(uint8_t*, size_t) {
    return false;
}

// Makes the process pool forget its seeding and use the given source.
void Reseed(RngEntropySource source) {
    RngPool* pool = RngPoolGet();
    ASSERT_NE(pool, nullptr);
    // The pool's own mutex is held while source, seeded and entropy change, so a draw on another
    // thread never sees them half-updated.
    pthread_mutex_lock(&pool->lock);
    pool->source = source;
    // Clearing seeded and entropy puts the shared pool back in its unseeded state, so the next
    // draw depends on the new source.
    pool->seeded = false;
    pool->entropy = 0;
    pthread_mutex_unlock(&pool->lock);
}
}  // namespace

TEST(RngPool, OneByteDrawAdvancesTheStateIndexByEight) {
    RngPool* pool = RngPoolCreate(true);
    ASSERT_NE(pool, nullptr);
    uint8_t b[1];
    ASSERT_TRUE(RngPoolGetBytesFrom(pool, b, 1));  // stirs the dummy seed in
    uint32_t before = pool->stateIndex;
    ASSERT_TRUE(RngPoolGetBytesFrom(pool, b, 1));
    // A 1-byte draw moves stateIndex forward by 8, modulo stateFill. For example, if before is
    // stateFill - 4, the index wraps to 4.
    EXPECT_EQ(pool->stateIndex, (before + 8) % pool->stateFill);
    RngPoolFree(pool);
}

TEST(RngPool, UnseededUntilEnoughCreditedData) {
    // With a failing source the pool starts unseeded, and the loop shows that repeated draws alone
    // never seed it.
    RngPool* pool = RngPoolCreate(true, FailingSource);
    ASSERT_NE(pool, nullptr);
    EXPECT_FALSE(pool->seeded);
    uint8_t out[16];
    // Without the kernel's generator the timers and ids never seed it.
    for (int i = 0; i < 100; ++i) ASSERT_FALSE(RngPoolGetBytesFrom(pool, out, 1));
    const uint8_t credited[32] = {1, 2, 3};
    // Adding 32 bytes credited as 32 is enough to seed the pool, so the next 16-byte draw
    // succeeds.
    RngPoolAddTo(pool, credited, sizeof(credited), 32);
    EXPECT_TRUE(RngPoolGetBytesFrom(pool, out, sizeof(out)));
    RngPoolFree(pool);
}

TEST(RngPool, ConsecutiveDrawsDiffer) {
    RngPool* pool = RngPoolCreate(true);
    ASSERT_NE(pool, nullptr);
    EXPECT_TRUE(pool->seeded);
    uint8_t a[32], b[32];
    ASSERT_TRUE(RngPoolGetBytesFrom(pool, a, sizeof(a)));
    ASSERT_TRUE(RngPoolGetBytesFrom(pool, b, sizeof(b)));
    EXPECT_NE(std::memcmp(a, b, sizeof(a)), 0);
    RngPoolFree(pool);
}

TEST(KaRandom, KernelFailureIsReportedNeverHidden) {
    Reseed(FailingSource);
    uint8_t out[32];
    EXPECT_EQ(KaGenRandom(out, sizeof(out)), KA_E_RANDOM);
    // The seeded variant's own stirring (ticks, ids) must not pass for entropy.
    EXPECT_EQ(KaGenRandomSeeded(out, sizeof(out)), KA_E_RANDOM);
    // A second call checks that the stirring done by the first failed call did not build up into a
    // seed either.
    EXPECT_EQ(KaGenRandomSeeded(out, sizeof(out)), KA_E_RANDOM);
    // Restoring the kernel source leaves the shared pool usable for the tests that run afterwards.
    Reseed(RngKernelEntropy);
    EXPECT_EQ(KaGenRandom(out, sizeof(out)), KA_OK);
}

TEST(KaRandom, DrawsAndArgumentChecks) {
    uint8_t a[64] = {}, b[64] = {};
    EXPECT_EQ(KaGenRandom(nullptr, 4), KA_E_INVALID_PARAM);
    // A zero length is refused just like a null buffer.
    EXPECT_EQ(KaGenRandom(a, 0), KA_E_INVALID_PARAM);
    EXPECT_EQ(KaGenRandomSeeded(nullptr, 4), KA_E_INVALID_PARAM);
    ASSERT_EQ(KaGenRandom(a, sizeof(a)), KA_OK);
    ASSERT_EQ(KaGenRandomSeeded(b, sizeof(b)), KA_OK);
    EXPECT_NE(std::memcmp(a, b, sizeof(a)), 0);
    KaRandomBytes(nullptr, 5);  // ignored
    // KaRandomBytes returns no status, so the only check is that a no longer matches b.
    KaRandomBytes(a, sizeof(a));
    EXPECT_NE(std::memcmp(a, b, sizeof(a)), 0);
}

TEST(KaRandom, NonZeroBytesNeverLeaveAZero) {
    Bytes buffer(8192);
    KaRandomNonZeroBytes(buffer.data(), buffer.size());
    // counts is indexed by byte value, so counts[0] is the number of zero bytes produced.
    size_t counts[256] = {};
    for (uint8_t b : buffer) ++counts[b];
    EXPECT_EQ(counts[0], 0u);
    // Every other value turns up (8192 draws, 255 values: about 32 each).
    for (int v = 1; v < 256; ++v) EXPECT_GT(counts[v], 5u) << v;
}

TEST(KaRandom, ThreadsDrawDistinctBytes) {
    constexpr int kThreads = 4, kDraws = 200;
    // Each thread writes only its own results[t]. The outer vector is sized before any thread
    // starts and never reallocates, so it needs no lock.
    std::vector<std::vector<Bytes>> results(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&results, t] {
            for (int i = 0; i < kDraws; ++i) {
                Bytes b(16);
                EXPECT_EQ(KaGenRandom(b.data(), b.size()), KA_OK);
                results[t].push_back(b);
            }
        });
    for (auto& th : threads) th.join();
    std::set<Bytes> distinct;
    // A set keeps one copy of equal values, so its size reaches 4 * 200 = 800 only if no two
    // 16-byte draws from any threads were equal.
    for (const auto& r : results) distinct.insert(r.begin(), r.end());
    EXPECT_EQ(distinct.size(), size_t(kThreads * kDraws));
}

TEST(RngPool, ClosedPoolIsWipedAndRefusesDraws) {
    RngPool* pool = RngPoolCreate(true);
    ASSERT_NE(pool, nullptr);
    uint8_t out[16];
    ASSERT_TRUE(RngPoolGetBytesFrom(pool, out, sizeof(out)));
    // After Close the state is all zeros, and neither a draw nor newly credited data makes the
    // pool usable again. RngPoolFree is still needed to release it.
    RngPoolClose(pool);
    for (uint8_t b : pool->state) ASSERT_EQ(b, 0);
    EXPECT_FALSE(RngPoolGetBytesFrom(pool, out, sizeof(out)));
    const uint8_t credited[32] = {1};
    RngPoolAddTo(pool, credited, sizeof(credited), 32);
    EXPECT_FALSE(RngPoolGetBytesFrom(pool, out, sizeof(out)));
    RngPoolFree(pool);
}
