// The lock-free ring over plain memory: attach rules, full ring, discard,
// user count and the overtaking of a stalled reservation.
#include <gtest/gtest.h>
#include <sys/mman.h>

#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "runtime/log/KaLockfreeQueue.h"

namespace {

// Anonymous zero memory large enough for a ring of `capacity` slots.
class RingMemory {
  public:
    // Maps private anonymous memory, which the kernel hands out zero-filled. MAP_NORESERVE lets
    // the large ring of the first test be mapped without committing its pages up front. On failure
    // base_ stays null and the destructor skips munmap.
    explicit RingMemory(size_t size) : size_(size) {
        void* p = mmap(nullptr, size_, PROT_READ | PROT_WRITE,
                       MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        base_ = p == MAP_FAILED ? nullptr : p;
    }
    ~RingMemory() {
        if (base_ != nullptr) munmap(base_, size_);
    }
    void* base() const { return base_; }
    size_t size() const { return size_; }

  private:
    size_t size_;
    void* base_;
};

// Builds a record whose line number and text both carry n, so a slot can later be matched to the
// push that wrote it. snprintf truncates the text to the field's size.
KaLogRecord RecordWithText(uint32_t n) {
    KaLogRecord record{};
    record.u4Line = n;
    std::snprintf(record.szText, sizeof(record.szText), "record %u", n);
    return record;
}

// Copy of the three header counters taken at one moment, so a test can compare them once pushes
// are done.
struct Indices {
    uint32_t reserve, read, commit;
};

Indices Snapshot(const CLockfreeArrayQueue& q) {
    return {q.Header()->u4Reserve, q.Header()->u4Read, q.Header()->u4Commit};
}

}  // namespace

TEST(RingQueue, AttachRejectsCapacitiesThatAreNotPowersOfTwo) {
    RingMemory memory(KaRingDataSize(32768));
    ASSERT_NE(memory.base(), nullptr);
    struct Case {
        uint32_t capacity;
        size_t size;
        bool ok;
    } cases[] = {
        {0, memory.size(), false},
        {3, memory.size(), false},
        {32767, memory.size(), false},
        {32768, KaRingDataSize(32768) - 1, false},
        {32768, KaRingDataSize(32768), true},
    };
    // Each case attaches a fresh queue. Capacities 0, 3 and 32767 are not powers of two. A region
    // one byte smaller than KaRingDataSize(32768) is refused even for a valid capacity.
    for (const Case& c : cases) {
        CLockfreeArrayQueue q;
        EXPECT_EQ(q.Attach(memory.base(), c.size, c.capacity, false, true), c.ok)
            << "capacity " << c.capacity << " size " << c.size;
    }
    // The size formula is held to a fixed number, so any change to the ring's layout shows up
    // here.
    EXPECT_EQ(KaRingDataSize(32768), 167772225u);
}

TEST(RingQueue, AttachTwiceFailsAndOpenModeChecksCapacity) {
    RingMemory memory(KaRingDataSize(64));
    CLockfreeArrayQueue writer;
    ASSERT_TRUE(writer.Attach(memory.base(), memory.size(), 64, false));
    // A second Attach on an already attached queue fails, even with the same arguments.
    EXPECT_FALSE(writer.Attach(memory.base(), memory.size(), 64, false));
    CLockfreeArrayQueue other;
    // With the fourth argument true, attaching to the ring created above is refused when the
    // capacity given (32) differs from the one it was made with (64). It is accepted when the
    // capacities match.
    EXPECT_FALSE(other.Attach(memory.base(), memory.size(), 32, true));
    EXPECT_TRUE(other.Attach(memory.base(), memory.size(), 64, true));
    writer.Detach();
    // After Detach, Push answers 1, which is neither success (0) nor full (-1).
    EXPECT_EQ(writer.Push(RecordWithText(1)), 1);
}

TEST(RingQueue, HoldsCapacityMinusOneRecordsThenReportsFull) {
    const uint32_t capacity = 16;
    RingMemory memory(KaRingDataSize(capacity));
    CLockfreeArrayQueue q;
    ASSERT_TRUE(q.Attach(memory.base(), memory.size(), capacity, false));
    // Only capacity minus one records fit: with capacity 16, 15 pushes succeed and the 16th
    // returns -1. Reserve and commit both stop at 15, and read is still 0.
    for (uint32_t i = 0; i < capacity - 1; ++i) ASSERT_EQ(q.Push(RecordWithText(i)), 0) << i;
    EXPECT_EQ(q.Push(RecordWithText(99)), -1);
    Indices s = Snapshot(q);
    EXPECT_EQ(s.reserve, capacity - 1);
    EXPECT_EQ(s.commit, capacity - 1);
    EXPECT_EQ(s.read, 0u);
    // Slot(i) holds the i-th record pushed, checked by both its line number and its text.
    for (uint32_t i = 0; i < capacity - 1; ++i) {
        EXPECT_EQ(q.Slot(i)->u4Line, i);
        EXPECT_STREQ(q.Slot(i)->szText, RecordWithText(i).szText);
    }
}

TEST(RingQueue, DiscardMovesPastCommittedRecordsOnly) {
    const uint32_t capacity = 16;
    RingMemory memory(KaRingDataSize(capacity));
    CLockfreeArrayQueue q;
    ASSERT_TRUE(q.Attach(memory.base(), memory.size(), capacity, false));
    for (uint32_t i = 0; i < 5; ++i) ASSERT_EQ(q.Push(RecordWithText(i)), 0);
    // Discard advances read over committed records only.
    EXPECT_TRUE(q.Discard(3));
    EXPECT_EQ(q.Header()->u4Read, 3u);
    // A count larger than what is committed is clamped at the commit index rather than refused.
    EXPECT_TRUE(q.Discard(4096));  // only two more are committed
    EXPECT_EQ(q.Header()->u4Read, 5u);
    EXPECT_TRUE(q.Discard(1));  // nothing left: no change, still true
    EXPECT_EQ(q.Header()->u4Read, 5u);
}

TEST(RingQueue, IndicesWrapAroundTheThirtyTwoBitRange) {
    const uint32_t capacity = 8;
    RingMemory memory(KaRingDataSize(capacity));
    CLockfreeArrayQueue q;
    ASSERT_TRUE(q.Attach(memory.base(), memory.size(), capacity, false));
    // The counters start two short of the 32-bit limit, so the pushes carry them across zero.
    const uint32_t start = 0xFFFFFFFEu;
    q.Header()->u4Reserve = q.Header()->u4Read = q.Header()->u4Commit = start;
    for (uint32_t i = 0; i < capacity - 1; ++i) ASSERT_EQ(q.Push(RecordWithText(i)), 0);
    EXPECT_EQ(q.Push(RecordWithText(9)), -1);
    // Commit ends at 0xFFFFFFFE + 7, which wraps to 5. The ring still reports full after seven
    // records.
    EXPECT_EQ(q.Header()->u4Commit, start + capacity - 1);
    // start + 3 wraps to 1. Slot takes the unwrapped counter value, and the fourth record pushed
    // is found there.
    EXPECT_EQ(q.Slot(start + 3)->u4Line, 3u);
}

TEST(RingQueue, UserCountRefusesToPassItsLimits) {
    RingMemory memory(KaRingDataSize(8));
    CLockfreeArrayQueue q;
    ASSERT_TRUE(q.Attach(memory.base(), memory.size(), 8, false));
    // Releasing at zero is refused, and the count stays at zero instead of wrapping.
    EXPECT_FALSE(q.ReleaseUser());
    EXPECT_EQ(q.GetUserCount(), 0u);
    EXPECT_TRUE(q.AddUser());
    EXPECT_TRUE(q.AddUser());
    EXPECT_EQ(q.GetUserCount(), 2u);
    EXPECT_TRUE(q.ReleaseUser());
    EXPECT_EQ(q.GetUserCount(), 1u);
    // At the top of the 32-bit range, AddUser refuses instead of wrapping to zero. ResetUsers then
    // brings the count back to zero.
    q.Header()->u4Users = 0xFFFFFFFFu;
    EXPECT_FALSE(q.AddUser());
    EXPECT_EQ(q.GetUserCount(), 0xFFFFFFFFu);
    EXPECT_TRUE(q.ResetUsers());
    EXPECT_EQ(q.GetUserCount(), 0u);
    // Once detached, the count and status read as 0 and AddUser fails.
    q.Detach();
    EXPECT_EQ(q.GetUserCount(), 0u);
    EXPECT_EQ(q.GetStatus(), 0u);
    EXPECT_FALSE(q.AddUser());
}

TEST(RingQueue, StalledReservationIsOvertakenOnlyAfterTheTimeBound) {
    const uint32_t capacity = 16;
    RingMemory memory(KaRingDataSize(capacity));
    CLockfreeArrayQueue q;
    ASSERT_TRUE(q.Attach(memory.base(), memory.size(), capacity, false));
    ASSERT_EQ(q.Push(RecordWithText(0)), 0);
    // A writer reserves slot 1 and stalls before publishing.
    q.Header()->u4Reserve = 2;
    auto start = std::chrono::steady_clock::now();
    // Reserve is 2 while commit is 1, so this push takes slot 2 and must wait for slot 1 to be
    // committed. Nothing commits slot 1, so the push returns only after at least
    // KA_RING_STALL_OVERTAKE_MS. It leaves reserve and commit at 3.
    ASSERT_EQ(q.Push(RecordWithText(2)), 0);
    auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_GE(waited, std::chrono::milliseconds(KA_RING_STALL_OVERTAKE_MS));
    Indices s = Snapshot(q);
    EXPECT_EQ(s.reserve, 3u);
    EXPECT_EQ(s.commit, 3u);
    EXPECT_EQ(q.Slot(2)->u4Line, 2u);
}

TEST(RingQueue, ConcurrentWritersPublishEveryRecordOnce) {
    const uint32_t capacity = 1024;
    const uint32_t perThread = 200;
    const int threads = 4;
    RingMemory memory(KaRingDataSize(capacity));
    CLockfreeArrayQueue q;
    ASSERT_TRUE(q.Attach(memory.base(), memory.size(), capacity, false));
    std::vector<std::thread> writers;
    // Four writers push 200 records each, retrying whenever Push returns nonzero. Records are
    // tagged t * 1000 + i, so tags never collide across threads.
    for (int t = 0; t < threads; ++t) {
        writers.emplace_back([&q, t] {
            for (uint32_t i = 0; i < perThread; ++i) {
                while (q.Push(RecordWithText(static_cast<uint32_t>(t) * 1000 + i)) != 0) {
                }
            }
        });
    }
    for (auto& w : writers) w.join();
    ASSERT_EQ(q.Header()->u4Commit, threads * perThread);
    // seen counts how often each tag appears in slots 0 to 799. All 800 fit in the capacity of
    // 1024, so no slot is reused, and each tag must appear exactly once.
    std::vector<int> seen(threads * 1000, 0);
    for (uint32_t i = 0; i < threads * perThread; ++i) ++seen[q.Slot(i)->u4Line];
    for (int t = 0; t < threads; ++t) {
        for (uint32_t i = 0; i < perThread; ++i) EXPECT_EQ(seen[t * 1000 + i], 1);
    }
}
