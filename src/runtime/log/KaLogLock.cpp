/*
 * Takes a named log mutex for one scope: a full wait only while the last take succeeded, a bare
 * try after a timeout, and release on exit.
 */
#include "runtime/log/KaLogLock.h"

#include "runtime/KaMapGuard.h"

KaLogLockScope::KaLogLockScope(KaHandle mutex, std::atomic<bool>& heldElsewhere) : mutex_(mutex) {
    if (mutex_ == nullptr) return;
    result_ = KaWaitObject(mutex_, heldElsewhere.load() ? 0 : KA_LOG_LOCK_WAIT_MS);
    if (result_ == KA_OK) {
        heldElsewhere.store(false);
    } else if (result_ == KA_E_TIMEOUT && !heldElsewhere.exchange(true)) {
        KaSayOnce(KA_LOG_LOCK_HELD_NOTICE);
    }
}

KaLogLockScope::~KaLogLockScope() {
    if (held()) KaReleaseMutex(mutex_);
}
