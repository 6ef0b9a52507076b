#include "device/KeyLockWait.h"

#include "device/DevTypes.h"

namespace {

struct ThreadKeyLock {
    uint32_t boundMs = KA_INFINITE;
    // Device-API calls under way on this thread (one inside another).
    int calls = 0;
    // A wait of the current call ran out.
    bool gaveUp = false;
};

thread_local ThreadKeyLock t_keyLock;

}  // namespace

void SetKeyLockWaitMs(uint32_t ms) {
    t_keyLock.boundMs = ms;
}

uint32_t KeyLockWaitMs() {
    return t_keyLock.boundMs;
}

uint32_t AcquireKeyLock(KaHandle lock) {
    ThreadKeyLock& self = t_keyLock;
    if (self.calls > 0 && self.gaveUp) return DEV_ERR_KEY_LOCK_HELD;
    const KaResult r = KaWaitObject(lock, self.boundMs);
    if (r != KA_E_TIMEOUT || self.boundMs == KA_INFINITE) return r;
    if (self.calls > 0) self.gaveUp = true;
    return DEV_ERR_KEY_LOCK_HELD;
}

KeyLockCall::KeyLockCall() : m_outerGaveUp(t_keyLock.gaveUp) {
    ++t_keyLock.calls;
    t_keyLock.gaveUp = false;
}

KeyLockCall::~KeyLockCall() {
    --t_keyLock.calls;
    // What gave up inside still counts for the call around it; a call that
    // ends is forgotten.
    t_keyLock.gaveUp = t_keyLock.calls > 0 && (m_outerGaveUp || t_keyLock.gaveUp);
}

uint32_t KeyLockCall::Result(uint32_t result) const {
    return t_keyLock.gaveUp ? DEV_ERR_KEY_LOCK_HELD : result;
}
