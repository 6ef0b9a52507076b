// Named and unnamed mutexes and manual-reset events that processes share.
// Mutexes are recursive and owned by a thread; one whose owner ended (a
// thread, or a process that died) counts as acquired by the next waiter, as
// an abandoned mutex does. A process that dies while it waits on an event
// leaves the event as it was; a set releases every waiter present, even
// when a reset follows at once.
//
// Every local user may write a named object's file. A named mutex keeps
// nothing in its file: the kernel holds its lock on the file's descriptor
// and this process keeps who holds it (KaMutexCore.h), so no write to,
// cut of or replacement of the file changes who holds it. A name that holds
// something we cannot use (a link, a FIFO, another user's closed file)
// gives a mutex of this process's own: the process goes on alone, said once
// on stderr and in the log. A named event is one word another user can
// write, which can at most wake a waiter early; a damaged event is no
// longer used: its calls answer KA_ERROR_INVALID_HANDLE. A wait on a mutex
// that another user holds waits as long as the caller asked.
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

// Said once on stderr when a shared mutex's name is taken, or a shared
// event turns out damaged.
constexpr const char KA_SHARED_LOCK_DAMAGED_NOTICE[] =
    "A shared lock had its name taken by another process; this process keeps that lock to "
    "itself.\n";
constexpr const char KA_SHARED_EVENT_DAMAGED_NOTICE[] =
    "A shared event was cut short, overwritten or had its name taken by another process; this "
    "process no longer uses it.\n";
