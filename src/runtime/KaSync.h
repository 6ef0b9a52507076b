// Named and unnamed mutexes and manual-reset events that processes share.
// Mutexes are recursive; one whose owner died counts as acquired by the next
// waiter, as an abandoned mutex does. A process that dies while it waits on an
// event leaves the event as it was; a set releases every waiter present, even
// when a reset follows at once.
#pragma once
#include <cstdint>

#include "runtime/KaResult.h"

struct KaSyncObject;
using KaHandle = KaSyncObject*;

// useGlobal selects the global scope; null or empty name: unnamed object.
KaResult KaCreateMutex(const uint32_t* useGlobal, const char* name, bool* created, KaHandle* out);
KaResult KaCreateOrOpenMutex(const char* name, KaHandle* out);
KaResult KaOpenMutex(const uint32_t* useGlobal, const char* name, KaHandle* out);
KaResult KaWaitObject(KaHandle handle, uint32_t timeoutMs);
KaResult KaReleaseMutex(KaHandle handle);
KaResult KaCloseHandle(KaHandle handle);

KaResult KaCreateEvent(const uint32_t* useGlobal, const char* name, bool* created, KaHandle* out);
KaResult KaCloseEvent(KaHandle handle);
KaResult KaWaitEvent(KaHandle handle, uint32_t timeoutMs);
KaResult KaSetEvent(KaHandle handle);
KaResult KaResetEvent(KaHandle handle);

// Opens a named mutex by its full object name (no scope prefix is added):
// the device layer names its per-device locks itself.
KaResult KaCreateMutexByFullName(const char* fullName, bool* created, KaHandle* out);
