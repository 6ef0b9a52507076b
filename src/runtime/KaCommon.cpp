#include "runtime/KaCommon.h"

#include <atomic>

#include "runtime/KaLog.h"
#include "runtime/KaObjectNames.h"
#include "runtime/KaSystem.h"
#include "runtime/crypto/TinyEcc.h"

namespace {
uint32_t g_refCount = 0;
volatile uint32_t g_lock = 0;
}  // namespace

bool KaCompareExchange(volatile uint32_t* address, uint32_t expected, uint32_t desired) {
    if (address == nullptr) return false;
    return __atomic_compare_exchange_n(address, &expected, desired, false, __ATOMIC_SEQ_CST,
                                       __ATOMIC_SEQ_CST);
}

void KaSpinLock(volatile uint32_t* word) {
    if (word == nullptr) return;
    while (!KaCompareExchange(word, 0, 1)) KaSleep(10);
}

void KaSpinUnlock(volatile uint32_t* word) {
    if (word == nullptr) return;
    KaCompareExchange(word, 1, 0);
}

KaResult KaCommonInit() {
    KaSpinLock(&g_lock);
    if (g_refCount == 0) {
        // Without the curve groups the device layer cannot agree on keys, so
        // a failed build stops the start and leaves the library stopped.
        KaResult result = TinyEccInit();
        if (result != KA_OK) {
            KA_LOG_RESULT(result);
            KaSpinUnlock(&g_lock);
            return result;
        }
        // The parts of the start sequence do not stop the start: a process
        // without a namespace or logger still works, it just shares less.
        KaNamespaceInit(nullptr);
    }
    ++g_refCount;
    KaSpinUnlock(&g_lock);
    return KA_OK;
}

KaResult KaCommonFinal() {
    KaSpinLock(&g_lock);
    if (g_refCount == 0) {
        KaSpinUnlock(&g_lock);
        return KA_E_NOT_STARTED;
    }
    if (--g_refCount == 0) {
        KaNamespaceClose();
        TinyEccFinal();
    }
    KaSpinUnlock(&g_lock);
    return KA_OK;
}

uint32_t KaCommonRefCount() {
    KaSpinLock(&g_lock);
    uint32_t count = g_refCount;
    KaSpinUnlock(&g_lock);
    return count;
}
