// A lock of the log (the ring's, the file log's). It is named, so that every
// local user's processes take it, and so another user may hold it for ever:
// a take waits at most KA_LOG_LOCK_WAIT_MS. Once a wait on a lock has run
// out, later takes of it only try, until one has it again, so that a record
// costs nothing while the lock stays held: it is dropped. The first wait
// that runs out in the process says so once on stderr.
#pragma once
#include <atomic>

#include "runtime/KaSync.h"

// As long as a ring write may take before it gives up.
constexpr uint32_t KA_LOG_LOCK_WAIT_MS = 2000;
constexpr const char KA_LOG_LOCK_HELD_NOTICE[] =
    "Another process has held a lock of the log for more than 2 s; this process drops its log "
    "records while it holds it.\n";

// Holds the lock for one scope and releases it exactly once on every way out.
class KaLogLockScope {
  public:
    // heldElsewhere: the lock's own flag, kept by its owner (a logger).
    KaLogLockScope(KaHandle mutex, std::atomic<bool>& heldElsewhere);
    ~KaLogLockScope();
    KaLogLockScope(const KaLogLockScope&) = delete;
    KaLogLockScope& operator=(const KaLogLockScope&) = delete;

    bool held() const { return result_ == KA_OK; }
    // KA_OK, KA_E_TIMEOUT when another process holds it, or the failure.
    KaResult Result() const { return result_; }

  private:
    KaHandle mutex_;
    KaResult result_ = KA_E_INVALID_PARAM;
};
