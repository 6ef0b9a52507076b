// A circular array of log records in memory shared by many processes. Writers
// append without a lock (every index update is a 32-bit compare-exchange);
// one outside reader consumes records and moves the read index.
#pragma once
#include <chrono>
#include <cstddef>
#include <cstdint>

#include "runtime/KaLog.h"

constexpr uint32_t KA_RING_SLOT_SIZE = sizeof(KaLogRecord);
// Bytes in front of the slots: capacity, indices, status, users, padding.
constexpr uint32_t KA_RING_HEADER_SIZE = 64;
// How long a reservation may stay open before the next writer overtakes it.
// A live writer needs microseconds for its copy; one that was preempted or
// died must not block the ring for ever.
constexpr uint32_t KA_RING_STALL_OVERTAKE_MS = 200;
// How long one record may wait for its place in all. Every local user may
// write the indices: one that keeps moving them would otherwise keep a
// writer waiting (each move restarts the overtake time) for ever.
constexpr uint32_t KA_RING_WRITE_BOUND_MS = 2000;
// Tries of a compare-exchange on the user count before it counts as rewritten.
constexpr uint32_t KA_RING_EXCHANGE_TRIES = 10000;

#pragma pack(push, 1)
struct KaRingHeader {
    uint32_t u4Capacity;  // number of slots, a power of two
    uint32_t u4Reserve;   // R: slots handed to writers
    uint32_t u4Read;      // D: slots consumed by the reader
    uint32_t u4Commit;    // M: slots whose record is complete
    uint32_t u4Status;    // S: changed by the reader whenever it makes progress
    uint32_t u4Users;     // U: attached readers
    uint8_t reserved[40];
};
#pragma pack(pop)
static_assert(sizeof(KaRingHeader) == KA_RING_HEADER_SIZE);

// Bytes a ring of `capacity` slots needs: header, slots and one spare byte.
constexpr size_t KaRingDataSize(uint32_t capacity) {
    return static_cast<size_t>(capacity) * KA_RING_SLOT_SIZE + KA_RING_HEADER_SIZE + 1;
}

class CLockfreeArrayQueue {
  public:
    CLockfreeArrayQueue() = default;
    virtual ~CLockfreeArrayQueue() = default;
    CLockfreeArrayQueue(const CLockfreeArrayQueue&) = delete;
    CLockfreeArrayQueue& operator=(const CLockfreeArrayQueue&) = delete;

    // Create mode (openExisting false) zeroes the memory unless the caller
    // knows it is already zero (a freshly created shared object), which
    // saves rewriting a large ring's pages.
    bool Attach(void* base, size_t size, uint32_t capacity, bool openExisting,
                bool memoryIsZero = false);
    void Detach();
    bool IsAttached() const;

    // 0 written, -1 full, 1 not attached, 2 not written by the deadline
    // (the indices kept moving: another process rewrites them).
    int Push(const KaLogRecord& record);
    int Push(const KaLogRecord& record, std::chrono::steady_clock::time_point deadline);
    bool Discard(uint32_t count);
    bool AddUser();
    bool ReleaseUser();
    bool ResetUsers();
    uint32_t GetUserCount() const;
    uint32_t GetStatus() const;

    // Index snapshot, for readers and tests.
    uint32_t Capacity() const { return capacity_; }
    KaRingHeader* Header() const { return header_; }
    const KaLogRecord* Slot(uint32_t index) const;

  private:
    KaRingHeader* header_ = nullptr;
    uint32_t capacity_ = 0;
};

// Atomic helpers on words of the shared header.
inline uint32_t KaRingLoad(const uint32_t* word) {
    return __atomic_load_n(word, __ATOMIC_SEQ_CST);
}
inline bool KaRingCas(uint32_t* word, uint32_t expected, uint32_t desired) {
    return __atomic_compare_exchange_n(word, &expected, desired, false, __ATOMIC_SEQ_CST,
                                       __ATOMIC_SEQ_CST);
}
