// Threads with a cooperative stop: KaThreadEnd asks the thread to stop and
// waits a bounded time. A thread that does not end in time is detached and
// logged, never killed (killing a thread can leave locks held and memory torn).
#pragma once
#include <cstdint>

#include "runtime/KaResult.h"

using KaThreadRoutine = uint32_t (*)(void* context);

constexpr uint32_t KA_THREAD_STOP_REQUESTED = 2;
constexpr uint32_t KA_THREAD_ENDED = 3;

struct KaThreadShared;  // the part the thread itself keeps alive

struct KaThreadBlock {
    KaThreadShared* m_hThread;
    uint32_t m_u4Reserved;
    uint32_t m_u4State;  // 2 stop requested, 3 ended
};

KaResult KaThreadBegin(KaThreadRoutine routine, void* context, KaThreadBlock** out);
KaResult KaThreadEnd(KaThreadBlock* block);
// True once KaThreadEnd has been called for the calling thread's block.
bool KaThreadStopRequested();
