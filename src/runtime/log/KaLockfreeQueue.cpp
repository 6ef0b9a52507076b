/*
 * Implements the writer and bookkeeping side of a ring of log records kept in shared memory.
 * Attach binds to a header followed by power-of-two slots. Push claims the reserve index with a
 * compare-exchange, copies the record into its slot, then moves the commit index on. Discard moves
 * the read index forward past committed records. Indices grow freely and are masked by capacity-1
 * only when compared or turned into a slot. The ring counts as full while one slot is still free,
 * so at most capacity-1 records fit.
 */
#include "runtime/log/KaLockfreeQueue.h"

#include <sched.h>

#include <cstring>

namespace {

bool IsFull(uint32_t reserve, uint32_t read, uint32_t mask) {
    return ((reserve + 1) & mask) == (read & mask);
}

}  // namespace

bool CLockfreeArrayQueue::Attach(void* base, size_t size, uint32_t capacity, bool openExisting,
                                 bool memoryIsZero) {
    // Capacity must be a nonzero power of two so that index & (capacity-1) picks a slot; 0 or 12,
    // for example, is refused.
    if (capacity == 0 || (capacity & (capacity - 1)) != 0) return false;
    if (base == nullptr || size < KaRingDataSize(capacity) || header_ != nullptr) return false;
    auto* header = static_cast<KaRingHeader*>(base);
    if (openExisting) {
        // Opening an existing ring only checks that the stored capacity matches; the indices are
        // taken as they are.
        if (KaRingLoad(&header->u4Capacity) != capacity) return false;
    } else {
        // memoryIsZero only skips clearing the slots. The header is always zeroed, so the indices
        // and users start at 0 before the capacity is stored.
        if (!memoryIsZero)
            std::memset(base, 0, size);
        else
            std::memset(base, 0, sizeof(KaRingHeader));
        __atomic_store_n(&header->u4Capacity, capacity, __ATOMIC_SEQ_CST);
    }
    header_ = header;
    capacity_ = capacity;
    return true;
}

void CLockfreeArrayQueue::Detach() {
    header_ = nullptr;
    capacity_ = 0;
}

bool CLockfreeArrayQueue::IsAttached() const {
    // Rereads the shared capacity, so a ring whose header another process overwrote no longer
    // counts as attached.
    return header_ != nullptr && capacity_ != 0 && KaRingLoad(&header_->u4Capacity) == capacity_;
}

const KaLogRecord* CLockfreeArrayQueue::Slot(uint32_t index) const {
    if (header_ == nullptr) return nullptr;
    auto* slots = reinterpret_cast<const uint8_t*>(header_) + KA_RING_HEADER_SIZE;
    return reinterpret_cast<const KaLogRecord*>(
        slots + static_cast<size_t>(index & (capacity_ - 1)) * KA_RING_SLOT_SIZE);
}

int CLockfreeArrayQueue::Push(const KaLogRecord& record) {
    return Push(record, std::chrono::steady_clock::now() +
                            std::chrono::milliseconds(KA_RING_WRITE_BOUND_MS));
}

int CLockfreeArrayQueue::Push(const KaLogRecord& record,
                              std::chrono::steady_clock::time_point deadline) {
    if (!IsAttached()) return 1;
    const uint32_t mask = capacity_ - 1;
    uint32_t reserve = KaRingLoad(&header_->u4Reserve);
    uint32_t read = KaRingLoad(&header_->u4Read);
    uint32_t commit = KaRingLoad(&header_->u4Commit);
    // With capacity 8 (mask 7), reserve 7 and read 0 give (7+1)&7 == 0, so the eighth slot stays
    // empty and the push returns -1.
    if (IsFull(reserve, read, mask)) return -1;

    // While another writer holds a reservation we wait for it; it is
    // overtaken only once it has stayed open for a fixed time on a steady
    // clock, so a busy machine cannot make us overrun a live writer.
    using Clock = std::chrono::steady_clock;
    uint32_t waitedReserve = reserve;
    Clock::time_point waitStart = Clock::now();
    for (;;) {
        if (Clock::now() >= deadline) return 2;
        // Commit behind reserve means a writer has reserved a slot but not yet published it.
        if (commit != reserve) {
            // The stall timer restarts whenever the reservation being waited on changes, so only a
            // reservation that stays open for the whole overtake time is overtaken.
            if (reserve != waitedReserve) {
                waitedReserve = reserve;
                waitStart = Clock::now();
            }
            if (Clock::now() - waitStart < std::chrono::milliseconds(KA_RING_STALL_OVERTAKE_MS)) {
                sched_yield();
            } else if (KaRingCas(&header_->u4Commit, commit, reserve)) {
                if (KaRingCas(&header_->u4Reserve, reserve, reserve + 1)) break;
                waitStart = Clock::now();
            }
        } else if (KaRingCas(&header_->u4Reserve, reserve, reserve + 1)) {
            break;
        }
        reserve = KaRingLoad(&header_->u4Reserve);
        read = KaRingLoad(&header_->u4Read);
        commit = KaRingLoad(&header_->u4Commit);
        if (IsFull(reserve, read, mask)) return -1;
    }
    // The slot is written only after its reserve index was claimed.
    std::memcpy(const_cast<KaLogRecord*>(Slot(reserve)), &record, sizeof(record));
    // Publish; a writer that overtook us has already moved the index on.
    KaRingCas(&header_->u4Commit, reserve, reserve + 1);
    return 0;
}

bool CLockfreeArrayQueue::Discard(uint32_t count) {
    if (!IsAttached()) return false;
    const uint32_t mask = capacity_ - 1;
    uint32_t read = KaRingLoad(&header_->u4Read);
    uint32_t commit = KaRingLoad(&header_->u4Commit);
    uint32_t limit = count < capacity_ ? count : capacity_;
    uint32_t k = 0;
    while (k < limit && ((read + k) & mask) != (commit & mask)) ++k;
    if (k == 0) return true;
    // A single compare-exchange: if read moved in the meantime, false is returned and nothing is
    // discarded.
    return KaRingCas(&header_->u4Read, read, read + k);
}

bool CLockfreeArrayQueue::AddUser() {
    if (!IsAttached()) return false;
    for (uint32_t tries = 0; tries < KA_RING_EXCHANGE_TRIES; ++tries) {
        uint32_t users = KaRingLoad(&header_->u4Users);
        // Saturates at 0xFFFFFFFF: the count is left as it is and false is returned.
        if (users == 0xFFFFFFFFu) return false;
        if (KaRingCas(&header_->u4Users, users, users + 1)) return true;
    }
    return false;
}

bool CLockfreeArrayQueue::ReleaseUser() {
    if (!IsAttached()) return false;
    for (uint32_t tries = 0; tries < KA_RING_EXCHANGE_TRIES; ++tries) {
        uint32_t users = KaRingLoad(&header_->u4Users);
        // The count never goes below zero; an unmatched release returns false.
        if (users == 0) return false;
        if (KaRingCas(&header_->u4Users, users, users - 1)) return true;
    }
    return false;
}

bool CLockfreeArrayQueue::ResetUsers() {
    if (!IsAttached()) return false;
    // One attempt only: returns false if the count changed between the load and the exchange.
    return KaRingCas(&header_->u4Users, KaRingLoad(&header_->u4Users), 0);
}

uint32_t CLockfreeArrayQueue::GetUserCount() const {
    return IsAttached() ? KaRingLoad(&header_->u4Users) : 0;
}

uint32_t CLockfreeArrayQueue::GetStatus() const {
    return IsAttached() ? KaRingLoad(&header_->u4Status) : 0;
}
