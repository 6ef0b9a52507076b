// The collector side of the log ring, as another process sees it: attach to
// an existing ring, count as a user, copy committed records out, move the
// read index and change the status word to show progress.
#pragma once
#include <cstddef>
#include <cstdint>

#include "runtime/KaResult.h"
#include "runtime/log/KaLockfreeQueue.h"
#include "runtime/log/KaShmLogger.h"

struct KaShm;

class KaLogRingReader {
  public:
    KaLogRingReader() = default;
    ~KaLogRingReader();
    KaLogRingReader(const KaLogRingReader&) = delete;
    KaLogRingReader& operator=(const KaLogRingReader&) = delete;

    // Attaches to an existing ring (its capacity is read from the header).
    KaResult Open(const char* sectionName = KA_LOG_RING_SECTION, bool registerAsUser = true);
    void Close();

    bool IsOpen() const { return section_ != nullptr; }

    // Copies up to maxRecords committed records into out and consumes them.
    // Records a writer discarded while we copied are dropped, never returned
    // torn. Indices that keep moving under it (another process rewriting
    // them) end the read early. Returns the number copied.
    size_t Read(KaLogRecord* out, size_t maxRecords);
    uint32_t Capacity() const { return queue_.Capacity(); }
    CLockfreeArrayQueue& Queue() { return queue_; }

    // The section was cut short under us; nothing more can be read from it.
    bool IsDamaged() const;
    // How often the indices claimed more records than the ring can hold and
    // the read index was moved up to the newest record.
    uint32_t IndexRepairs() const { return indexRepairs_; }

  private:
    KaShm* section_ = nullptr;
    CLockfreeArrayQueue queue_;
    bool registered_ = false;
    uint32_t indexRepairs_ = 0;
};
