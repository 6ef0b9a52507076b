// One device-API call on an open handle, for the files that implement the
// device API: the handle's entry is held for the length of the call, and a
// failed call leaves one record naming its operation, whatever the layers
// below logged on the way.
#pragma once
#include <cstdint>
#include <memory>

#include "device/DevHandleMap.h"
#include "device/DevTypes.h"
#include "device/KeyLockWait.h"
#include "runtime/KaLog.h"

// Runs f(manager, record) on the handle's device, or answers 1. A key whose
// lock stayed held past the calling thread's bound answers
// DEV_ERR_KEY_LOCK_HELD, whatever the manager made of it.
template <typename F>
uint32_t WithDevice(const char* operation, uint32_t handle, F f) {
    const KeyLockCall call;
    std::shared_ptr<DevEntry> entry = DevHandleMap::Instance().Find(handle);
    const uint32_t r =
        entry == nullptr ? DEV_ERR_UNKNOWN_HANDLE : call.Result(f(*entry->manager, entry->rec));
    if (r != 0) KA_LOG_OPERATION_FAILED(operation, r);
    return r;
}
