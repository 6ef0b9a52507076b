// One device call of a worker that waits for the user (a touch, a finger,
// the button), shared by the worker and the window that started it, and the
// way that window stops it. Stopping marks the call cancelled first: a
// worker that has not called the key yet never does, so a close before the
// worker starts ends at once without a word to the key; a worker inside its
// call is asked to stop on the key, again and again until the call returns,
// because a cancel that reaches the key in the instant before its operation
// begins finds nothing to stop (the device layer drops it).
#pragma once
#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>

#include "device/KeyLockWait.h"

class UserWaitCall {
  public:
    // How often a cancel on the key is repeated while the call goes on.
    static constexpr int kRepeatMs = 300;

    // Worker: makes `call`, unless it was cancelled before it began (false:
    // the worker then leaves the key alone). A cancel while `call` waits for
    // the key's lock (another program holds it) ends that wait at once.
    template <typename F>
    bool Run(F&& call) {
        if (!Begin()) return false;
        {
            const ScopedKeyLockStop stop(&m_cancelled);
            call();
        }
        End();
        return true;
    }
    bool Cancelled() const { return m_cancelled.load(); }

    // The window: cancels the call; true when the worker is inside it, so
    // that the key must be told.
    bool Cancel();
    // Calls cancelOnKey until the worker's call has returned (none when it
    // is not inside it). A cancel that itself waits for the key's lock
    // (another program holds it) stops waiting once the call has returned.
    void CancelOnKeyUntilEnded(const std::function<void()>& cancelOnKey);

  private:
    // Just before the call: false when it was cancelled before it began.
    bool Begin();
    // When the call has returned.
    void End();

    enum State : int { kNotBegun, kInside, kEnded, kCancelledBefore };
    std::atomic<bool> m_cancelled{false};
    std::atomic<bool> m_returned{false};  // the call returned
    std::atomic<int> m_state{kNotBegun};
    std::mutex m_lock;
    std::condition_variable m_ended;
};
