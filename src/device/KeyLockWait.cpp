/*
 * Waits for a device lock handle on behalf of the calling thread, with all state kept per thread
 * in t_keyLock. AcquireKeyLock tries the lock at once, then waits in slices so that it can notice
 * a stop flag, tell a held-notice callback and give up after the thread's bound. KeyLockCall
 * brackets one device-API call, so that Result reports a give-up or stop from any wait inside it.
 * KeyLockAction links nested actions so that a give-up reaches the enclosing one. The scoped
 * setters restore the previous value when destroyed, so they must end in reverse order of
 * creation.
 */
#include "device/KeyLockWait.h"

#include <algorithm>

#include "device/DevTypes.h"
#include "runtime/KaSystem.h"

namespace {

struct ThreadKeyLock {
    // KA_INFINITE means no bound: waits then use only kKeyLockSliceMs and end only on the lock, an
    // error or the stop.
    uint32_t boundMs = KA_INFINITE;
    // Device-API calls under way on this thread (one inside another).
    int calls = 0;
    // A wait of the current call ran out, or was stopped.
    bool gaveUp = false;
    bool stopped = false;
    const std::atomic<bool>* stop = nullptr;
    const std::function<void(bool)>* notice = nullptr;
    KeyLockAction* action = nullptr;
};

thread_local ThreadKeyLock t_keyLock;

bool StopSet(const ThreadKeyLock& self) {
    return self.stop != nullptr && self.stop->load();
}

// Waits in short slices, so that the stop is looked at while the lock is
// held elsewhere; a free lock is taken at the first try.
uint32_t WaitInSlices(ThreadKeyLock& self, KaHandle lock) {
    // A zero timeout takes a free lock without starting the clock, the notice or the stop check.
    KaResult r = KaWaitObject(lock, 0);
    if (r != KA_E_TIMEOUT) return r;
    const uint32_t start = KaGetTickCount();
    bool told = false;
    for (;;) {
        if (StopSet(self)) {
            r = DEV_ERR_STOPPED;
            break;
        }
        const uint32_t elapsed = KaGetTickCount() - start;  // wraps safely
        if (!told && self.notice != nullptr && elapsed >= kKeyHeldNoticeMs) {
            (*self.notice)(true);
            told = true;
        }
        uint32_t slice = kKeyLockSliceMs;
        if (self.boundMs != KA_INFINITE) {
            if (elapsed >= self.boundMs) {
                r = DEV_ERR_KEY_LOCK_HELD;
                break;
            }
            // With boundMs 300 and 250 ms gone, the next wait lasts at most 50 ms, so the bound is
            // never overrun by a whole slice.
            slice = std::min(slice, self.boundMs - elapsed);
        }
        r = KaWaitObject(lock, slice);
        // Any result but a time-out ends the wait, whether success or a wait error.
        if (r != KA_E_TIMEOUT) break;
    }
    if (told) (*self.notice)(false);
    return r;
}

}  // namespace

// Applies only to later waits on this thread.
void SetKeyLockWaitMs(uint32_t ms) {
    t_keyLock.boundMs = ms;
}

uint32_t KeyLockWaitMs() {
    return t_keyLock.boundMs;
}

// The stop is read through this pointer during every wait, so the flag must outlive the scope.
ScopedKeyLockStop::ScopedKeyLockStop(const std::atomic<bool>* stop) : m_previous(t_keyLock.stop) {
    t_keyLock.stop = stop;
}

ScopedKeyLockStop::~ScopedKeyLockStop() {
    t_keyLock.stop = m_previous;
}

ScopedKeyHeldNotice::ScopedKeyHeldNotice(std::function<void(bool held)> notice)
    : m_notice(std::move(notice)), m_previous(t_keyLock.notice) {
    // An empty function leaves no notice set, so waits make no calls.
    t_keyLock.notice = m_notice ? &m_notice : nullptr;
}

ScopedKeyHeldNotice::~ScopedKeyHeldNotice() {
    t_keyLock.notice = m_previous;
}

uint32_t AcquireKeyLock(KaHandle lock) {
    ThreadKeyLock& self = t_keyLock;
    KeyLockAction* action = self.action;
    const bool inCall = self.calls > 0;
    // Once a wait has given up, later acquisitions in the same call or action fail at once without
    // waiting.
    if ((inCall && self.gaveUp) || (action != nullptr && action->m_gaveUp)) {
        if (inCall) self.gaveUp = true;
        return DEV_ERR_KEY_LOCK_HELD;
    }
    // Set before the wait, so an action records that it tried even when the lock came at once.
    if (action != nullptr) action->m_waited = true;
    const uint32_t r = WaitInSlices(self, lock);
    if (r == DEV_ERR_KEY_LOCK_HELD) {
        if (inCall) self.gaveUp = true;
        if (action != nullptr) action->m_gaveUp = true;
    } else if (r == DEV_ERR_STOPPED && inCall) {
        self.stopped = true;
    }
    return r;
}

// Saves the outer call's flags and clears them, so the inner call starts with none.
KeyLockCall::KeyLockCall() : m_outerGaveUp(t_keyLock.gaveUp), m_outerStopped(t_keyLock.stopped) {
    ++t_keyLock.calls;
    t_keyLock.gaveUp = false;
    t_keyLock.stopped = false;
}

KeyLockCall::~KeyLockCall() {
    --t_keyLock.calls;
    // What gave up inside still counts for the call around it; a call that
    // ends is forgotten.
    const bool outer = t_keyLock.calls > 0;
    t_keyLock.gaveUp = outer && (m_outerGaveUp || t_keyLock.gaveUp);
    t_keyLock.stopped = outer && (m_outerStopped || t_keyLock.stopped);
}

// A give-up wins over a stop; with neither, the caller's result passes unchanged.
uint32_t KeyLockCall::Result(uint32_t result) const {
    if (t_keyLock.gaveUp) return DEV_ERR_KEY_LOCK_HELD;
    if (t_keyLock.stopped) return DEV_ERR_STOPPED;
    return result;
}

KeyLockAction::KeyLockAction() : m_outer(t_keyLock.action) {
    t_keyLock.action = this;
}

KeyLockAction::~KeyLockAction() {
    t_keyLock.action = m_outer;
    // The outer action learns of this one only if it waited; its give-up flag then takes this
    // action's value.
    if (m_outer == nullptr || !m_waited) return;
    m_outer->m_waited = true;
    m_outer->m_gaveUp = m_gaveUp;
}
