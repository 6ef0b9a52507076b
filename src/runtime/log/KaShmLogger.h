// Ring-mode log writer: opens the machine-wide log ring section and appends
// records to it, discarding old ones when the ring is full and its reader
// does not keep up.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>

#include "runtime/KaSync.h"
#include "runtime/log/KaLockfreeQueue.h"

struct KaShm;

constexpr const char KA_LOG_RING_SECTION[] = "{KaShmLogByLockfreeCirculayArray-4b1a}";
constexpr const char KA_LOG_RING_MUTEX[] = "{KaMutexForShmLog-4b1a}";
constexpr uint32_t KA_LOG_RING_CAPACITY = 32768;
// Records dropped at once when the ring is full and nobody reads.
constexpr uint32_t KA_LOG_RING_DISCARD = 4096;
// A reader that shows no progress for this long is declared gone.
constexpr uint32_t KA_LOG_RING_READER_STALL_MS = 100;
// Said once on stderr when another process cut the ring short under us (or
// overwrote it, or put something else under its name).
constexpr const char KA_LOG_RING_DAMAGED_NOTICE[] =
    "The log ring was cut short, overwritten or had its name taken by another process; this "
    "process no longer logs to it.\n";
// Said once on stderr when a record could not find its place within
// KA_RING_WRITE_BOUND_MS because another process kept moving the indices.
constexpr const char KA_LOG_RING_SPUN_NOTICE[] =
    "The log ring's indices keep being rewritten by another process; this process no longer "
    "logs to it.\n";

// Where a ring lives. The defaults are the machine-wide ring; tests and
// tools may name a private one.
struct KaLogRingParams {
    const char* sectionName = KA_LOG_RING_SECTION;
    const char* mutexName = KA_LOG_RING_MUTEX;
    uint32_t capacity = KA_LOG_RING_CAPACITY;
};

class CKaShmLogger {
  public:
    explicit CKaShmLogger(const KaLogRingParams& params = KaLogRingParams());
    virtual ~CKaShmLogger();
    CKaShmLogger(const CKaShmLogger&) = delete;
    CKaShmLogger& operator=(const CKaShmLogger&) = delete;

    bool Open(bool registerAsUser);
    bool Close();
    bool Write(const KaLogRecord& record);

    bool IsOpen() const { return open_; }
    // The section shrank or was overwritten under us while open (its pages
    // may have been replaced by private memory), or its indices kept moving
    // past the write bound: nothing is written to the ring any more.
    bool IsDamaged() const;
    // Result of the last failed Open (0 after a successful one).
    KaResult LastOpenResult() const { return lastOpenResult_; }
    CLockfreeArrayQueue* Queue() const { return queue_; }

  private:
    // Drops the record and gives the ring up: a write found no place in time.
    void GiveUp();

    char sectionName_[260] = {};
    char mutexName_[260] = {};
    uint32_t capacity_ = 0;
    KaShm* section_ = nullptr;
    KaHandle mutex_ = nullptr;
    KaResult mutexResult_ = KA_OK;                // of making the ring mutex
    std::atomic<bool> lockHeldElsewhere_{false};  // see KaLogLock.h
    std::atomic<bool> gaveUp_{false};
    bool open_ = false;
    bool registered_ = false;
    CLockfreeArrayQueue* queue_ = nullptr;
    void* data_ = nullptr;
    size_t dataSize_ = 0;
    KaResult lastOpenResult_ = 0;
};
