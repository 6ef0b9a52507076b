// How long a thread waits for a key's lock (the per-device lock the driver
// takes around every exchange, shared with every other process that uses the
// key) while someone else holds it, and what else ends the wait. A thread
// waits for as long as it takes unless it says otherwise: workers and device
// threads keep their turn however long another program keeps the key. A
// program's UI thread bounds its waits once, so that a key another program
// keeps busy costs it a moment, never its answers.
//
// The bound counts per device-API call: once a wait of a call has run out,
// every further exchange of that call gives up at once (a call of several
// exchanges waits the bound once, not once per exchange), and the call
// answers DEV_ERR_KEY_LOCK_HELD, whatever its steps made of the refusal. A
// user action of several calls (KeyLockAction) waits the bound once too.
//
// A thread may also name a stop (ScopedKeyLockStop): a wait under way ends
// within a few milliseconds of the stop being set, with DEV_ERR_STOPPED, so
// that whoever set it can join the thread at once. A lock that is free (or
// already the thread's own) is taken whatever the stop says: the stop ends
// waits, and long reads look at it between their steps themselves.
#pragma once
#include <atomic>
#include <cstdint>
#include <functional>

#include "runtime/KaSync.h"

// This thread's bound in ms; KA_INFINITE (every thread's default) waits
// without limit.
void SetKeyLockWaitMs(uint32_t ms);
uint32_t KeyLockWaitMs();

// This thread's bound for the length of a scope; the previous one after it.
class ScopedKeyLockWait {
  public:
    explicit ScopedKeyLockWait(uint32_t ms) : m_previous(KeyLockWaitMs()) { SetKeyLockWaitMs(ms); }
    ~ScopedKeyLockWait() { SetKeyLockWaitMs(m_previous); }
    ScopedKeyLockWait(const ScopedKeyLockWait&) = delete;
    ScopedKeyLockWait& operator=(const ScopedKeyLockWait&) = delete;

  private:
    uint32_t m_previous;
};

// How often a wait looks at its stop: the longest a stop takes to end it,
// give or take one hand-off of the lock.
constexpr uint32_t kKeyLockSliceMs = 15;

// This thread's stop for the length of a scope (the previous one after it):
// once *stop is set, a wait for a key's lock ends with DEV_ERR_STOPPED.
class ScopedKeyLockStop {
  public:
    explicit ScopedKeyLockStop(const std::atomic<bool>* stop);
    ~ScopedKeyLockStop();
    ScopedKeyLockStop(const ScopedKeyLockStop&) = delete;
    ScopedKeyLockStop& operator=(const ScopedKeyLockStop&) = delete;

  private:
    const std::atomic<bool>* m_previous;
};

// How long a wait lasts before it counts as the key being held elsewhere.
// The program's own threads keep the lock for single exchanges, far shorter.
constexpr uint32_t kKeyHeldNoticeMs = 250;

// For the length of a scope, `notice` is told on this thread when one of its
// waits for a key's lock has lasted kKeyHeldNoticeMs (true: someone else,
// most likely another program, holds the key), and again when that wait has
// ended, however it ended (false). A worker uses it to say why it waits.
class ScopedKeyHeldNotice {
  public:
    explicit ScopedKeyHeldNotice(std::function<void(bool held)> notice);
    ~ScopedKeyHeldNotice();
    ScopedKeyHeldNotice(const ScopedKeyHeldNotice&) = delete;
    ScopedKeyHeldNotice& operator=(const ScopedKeyHeldNotice&) = delete;

  private:
    std::function<void(bool)> m_notice;
    const std::function<void(bool)>* m_previous;
};

// For the driver: takes `lock` within this thread's bound. 0 once taken;
// DEV_ERR_KEY_LOCK_HELD when the bound ran out now or earlier in the same
// device-API call or user action (the lock is not taken then);
// DEV_ERR_STOPPED when the thread's stop ended the wait; else the wait's own
// result.
uint32_t AcquireKeyLock(KaHandle lock);

// For the device API: one call. Its result is DEV_ERR_KEY_LOCK_HELD when a
// wait of the call ran out, DEV_ERR_STOPPED when one was stopped. Calls made
// inside a call belong to it.
class KeyLockCall {
  public:
    KeyLockCall();
    ~KeyLockCall();
    KeyLockCall(const KeyLockCall&) = delete;
    KeyLockCall& operator=(const KeyLockCall&) = delete;

    uint32_t Result(uint32_t result) const;

  private:
    bool m_outerGaveUp;
    bool m_outerStopped;
};

// One user action on a thread that bounds its waits (a click and what it
// leads to): once a wait of the action has run out, every later call of the
// action gives up at once, so the action waits the bound once however many
// calls it makes. An action inside another (a dialog's button within the
// action that opened the dialog) starts afresh, since the user may try again
// once the key is free; when it ends, what its last wait met (held, or had)
// counts for the action around it, and an inner action that waited for
// nothing leaves it as it was.
class KeyLockAction {
  public:
    KeyLockAction();
    ~KeyLockAction();
    KeyLockAction(const KeyLockAction&) = delete;
    KeyLockAction& operator=(const KeyLockAction&) = delete;

    // A wait of this action ran out.
    bool GaveUp() const { return m_gaveUp; }

  private:
    friend uint32_t AcquireKeyLock(KaHandle lock);
    KeyLockAction* m_outer;
    bool m_waited = false;
    bool m_gaveUp = false;
};
