/*
 * The worker and the window coordinate through one atomic state. Begin moves it from not begun to
 * inside, End from inside to ended, and Cancel from not begun to cancelled-before, so only one of
 * Begin and Cancel wins the first step. CancelOnKeyUntilEnded repeats the key cancel every
 * kRepeatMs while the state is inside, and End wakes it early.
 */
#include "app/common/UserWaitCall.h"

#include <chrono>

#include "device/KeyLockWait.h"

bool UserWaitCall::Begin() {
    int expected = kNotBegun;
    return m_state.compare_exchange_strong(expected, kInside);
}

void UserWaitCall::End() {
    {
        std::lock_guard<std::mutex> guard(m_lock);
        int expected = kInside;
        m_state.compare_exchange_strong(expected, kEnded);
        // The state changes under the lock the waiter holds while testing it, so the wakeup cannot
        // be lost.
        m_returned = true;
    }
    m_ended.notify_all();
}

bool UserWaitCall::Cancel() {
    m_cancelled = true;
    int expected = kNotBegun;
    if (m_state.compare_exchange_strong(expected, kCancelledBefore)) return false;
    // expected now holds the state found: only kInside needs the key told; kEnded and
    // kCancelledBefore do not.
    return expected == kInside;
}

void UserWaitCall::CancelOnKeyUntilEnded(const std::function<void()>& cancelOnKey) {
    // While this runs, a cancel that is waiting for the key's lock gives up once m_returned is
    // set.
    const ScopedKeyLockStop stop(&m_returned);
    std::unique_lock<std::mutex> guard(m_lock);
    while (m_state.load() == kInside) {
        // The lock is released around the cancel so that a slow cancel does not hold back End.
        guard.unlock();
        cancelOnKey();
        guard.lock();
        m_ended.wait_for(guard, std::chrono::milliseconds(kRepeatMs),
                         [this] { return m_state.load() != kInside; });
    }
}
