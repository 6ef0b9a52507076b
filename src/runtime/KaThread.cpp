/*
 * Runs a routine on a pthread and lets its owner stop it cooperatively. KaThreadBegin creates a
 * caller-visible KaThreadBlock and a KaThreadShared record that both the owner and the new thread
 * reference. Trampoline publishes the record in a thread-local so the routine can poll
 * KaThreadStopRequested. KaThreadEnd raises the stop flag, polls for completion, then joins or
 * detaches the thread and drops the owner's reference. The record is deleted by whichever side
 * releases last, and the block is deleted by KaThreadEnd, so a block can be ended at most once.
 */
#include "runtime/KaThread.h"

#include <pthread.h>

#include <atomic>
#include <cerrno>
#include <new>

#include "runtime/KaLog.h"
#include "runtime/KaSafeStr.h"
#include "runtime/KaSystem.h"
#include "runtime/KaWinError.h"

// Record shared by owner and thread. finished is set by Trampoline only after the routine returns,
// and stopRequested is set by KaThreadEnd.
struct KaThreadShared {
    KaThreadRoutine routine;
    void* context;
    pthread_t thread;
    std::atomic<bool> finished{false};
    std::atomic<bool> stopRequested{false};
    // Owner and thread each hold one reference; the last to let go frees it,
    // so a detached thread never touches freed memory.
    std::atomic<int> refs{2};
};

namespace {

// Set only while a routine started here runs on this thread, so KaThreadStopRequested is false on
// any other thread.
thread_local KaThreadShared* t_self = nullptr;

// fetch_sub returns the previous count, so 1 means this caller held the last reference.
void Release(KaThreadShared* shared) {
    if (shared->refs.fetch_sub(1) == 1) delete shared;
}

void* Trampoline(void* arg) {
    auto* shared = static_cast<KaThreadShared*>(arg);
    t_self = shared;
    // The routine's return value is discarded.
    shared->routine(shared->context);
    shared->finished.store(true);
    t_self = nullptr;
    Release(shared);
    return nullptr;
}

}  // namespace

KaResult KaThreadBegin(KaThreadRoutine routine, void* context, KaThreadBlock** out) {
    if (routine == nullptr || out == nullptr) return KA_E_INVALID_PARAM;
    auto* block = new (std::nothrow) KaThreadBlock{};
    auto* shared = new (std::nothrow) KaThreadShared{};
    // Either allocation may fail alone; deleting a null pointer does nothing, so both can be
    // deleted unconditionally.
    if (block == nullptr || shared == nullptr) {
        delete block;
        delete shared;
        return KA_E_NO_MEMORY;
    }
    shared->routine = routine;
    shared->context = context;
    int err = pthread_create(&shared->thread, nullptr, Trampoline, shared);
    if (err != 0) {
        LogPrintf(LOG_LEVEL_FAILURE, __FILE__, __LINE__,
                  "KaThreadBegin call CreateThread error(0x%08x)", KaErrnoToWin32(err));
        // No thread exists after a failed create, so the record is deleted directly despite its
        // count of 2.
        delete block;
        delete shared;
        return KA_E_THREAD;
    }
    block->m_hThread = shared;
    *out = block;
    return KA_OK;
}

KaResult KaThreadEnd(KaThreadBlock* block) {
    if (block == nullptr || block->m_hThread == nullptr) return KA_E_INVALID_PARAM;
    KaThreadShared* shared = block->m_hThread;
    __atomic_exchange_n(&block->m_u4State, KA_THREAD_STOP_REQUESTED, __ATOMIC_SEQ_CST);
    shared->stopRequested.store(true);

    // Polls at most 39 times with 30 ms sleeps, about 1.17 s in all. From the tenth pass on it
    // also stops early when the block state reads KA_THREAD_ENDED.
    int n = 0;
    while (!shared->finished.load()) {
        ++n;
        if (n == 40) break;
        if (n >= 10 && __atomic_load_n(&block->m_u4State, __ATOMIC_SEQ_CST) == KA_THREAD_ENDED)
            break;
        KaSleep(30);
    }
    if (shared->finished.load()) {
        // Joined only once finished is seen, so the join returns promptly.
        pthread_join(shared->thread, nullptr);
    } else {
        LogPrintf(
            LOG_LEVEL_TRACE, __FILE__, __LINE__,
            "KaThreadEnd->TerminateThread, pblkThread->m_hThread=%08x, state=%d, retryCount=%d",
            static_cast<unsigned>(reinterpret_cast<uintptr_t>(shared)),
            static_cast<int>(block->m_u4State), n);
        // A detached thread keeps its own reference, so the record stays valid for it after the
        // owner lets go.
        pthread_detach(shared->thread);
    }
    block->m_u4State = KA_THREAD_ENDED;
    Release(shared);
    // The block is zeroed and freed, so the caller's pointer is invalid after this returns.
    KaSecureZero(block, sizeof(*block));
    delete block;
    return KA_OK;
}

bool KaThreadStopRequested() {
    return t_self != nullptr && t_self->stopRequested.load();
}
