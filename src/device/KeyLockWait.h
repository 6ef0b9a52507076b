// How long a thread waits for a key's lock (the per-device lock the driver
// takes around every exchange, shared with every other process that uses the
// key) while someone else holds it. A thread waits for as long as it takes
// unless it says otherwise: workers and device threads keep their turn
// however long another program keeps the key. A program's UI thread bounds
// its waits once, so that a key another program keeps busy costs it a
// moment, never its answers.
//
// The bound counts per device-API call: once a wait of a call has run out,
// every further exchange of that call gives up at once (a call of several
// exchanges waits the bound once, not once per exchange), and the call
// answers DEV_ERR_KEY_LOCK_HELD, whatever its steps made of the refusal.
#pragma once
#include <cstdint>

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

// For the driver: takes `lock` within this thread's bound. 0 once taken;
// DEV_ERR_KEY_LOCK_HELD when the bound ran out now or earlier in the same
// device-API call (the lock is not taken then); else the wait's own result.
uint32_t AcquireKeyLock(KaHandle lock);

// For the device API: one call. Its result is DEV_ERR_KEY_LOCK_HELD when a
// wait of the call ran out. Calls made inside a call belong to it.
class KeyLockCall {
  public:
    KeyLockCall();
    ~KeyLockCall();
    KeyLockCall(const KeyLockCall&) = delete;
    KeyLockCall& operator=(const KeyLockCall&) = delete;

    uint32_t Result(uint32_t result) const;

  private:
    bool m_outerGaveUp;
};
