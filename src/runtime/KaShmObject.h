// A named shared-memory object that every process can open by the same name
// (a file of mode 0666 in /dev/shm). Each open handle holds a shared lock on
// the object, so the creator can tell whether anyone still uses it: an object
// nobody holds (left over by a process that died) counts as new and is
// re-initialised.
//
// Every local user may write these files, so the mapping of each is guarded
// from the moment it is made (see KaMapGuard.h): another user who cuts the
// file short turns this process's view into private zero memory instead of
// ending the process, and the object counts as damaged from then on. A name
// that holds a link, a FIFO or a file closed to us is refused.
#pragma once
#include <cstddef>
#include <cstdint>

#include "runtime/KaResult.h"

struct KaShmObject;

enum class KaShmMode {
    CreateOrOpen,  // create when absent or unused
    OpenExisting,  // fail with KA_ERROR_FILE_NOT_FOUND when absent or unused
};

// Fills a freshly made object; runs before any other process can open it.
// A non-zero result (a system error code) fails the open.
using KaShmInit = uint32_t (*)(KaShmObject* object, void* context);

struct KaShmSpec {
    size_t size = 0;  // bytes the object needs at least (0 with lockOnly)
    // Nothing is mapped: the file is only something to lock (KaShmFd), and
    // its contents, whatever another user writes there, are never read.
    bool lockOnly = false;
    bool wholeObject = false;  // map all an existing object holds, not just `size`
    // Static text, one line with its newline: said once on stderr when the
    // object turns out damaged (cut short, overwritten, its name taken).
    const char* damageNotice = nullptr;
    KaShmInit init = nullptr;
    void* initContext = nullptr;
};

// Opens or creates posixName (see KaPosixObjectName). *created is true when
// this call made (or re-initialised) the object; its bytes are then zero and
// spec.init, when given, has filled it. Returns 0 or a system error code:
// KA_ERROR_INVALID_HANDLE when the name holds a link, anything but a regular
// file, or an object with nothing in it; KA_ERROR_ACCESS_DENIED when it holds
// a file closed to us; KA_E_TIMEOUT when the objects lock was held past its
// wait. An open refused for what another user left under the name
// (KaShmNameUnusable) says spec.damageNotice once and logs the name.
uint32_t KaShmOpen(const char* posixName, KaShmMode mode, const KaShmSpec& spec, KaShmObject** out,
                   bool* created);
// Whether an open failed because of what another user left under the name
// (KA_ERROR_INVALID_HANDLE or KA_ERROR_ACCESS_DENIED).
bool KaShmNameUnusable(uint32_t error);
void* KaShmData(const KaShmObject* object);  // null for a lockOnly object
// The object's descriptor, for a lock held on the file itself; it stays
// this handle's for as long as the handle lives.
int KaShmFd(const KaShmObject* object);
size_t KaShmSize(const KaShmObject* object);
// Allocates every page of the object now, so that touching its memory later
// cannot fault for lack of room in the file system. Returns 0 or a system
// error code (KA_ERROR_DISK_FULL when there is no room).
uint32_t KaShmReserve(KaShmObject* object);
// Whether the object was cut short under this process or its owner found it
// overwritten. The first time it answers yes it leaves a log record.
bool KaShmObjectDamaged(KaShmObject* object);
// Its owner found it overwritten: from now on it counts as damaged; the
// notice is said (once per process) and logged.
void KaShmObjectReportDamage(KaShmObject* object);
// Says the notice of an object that could not be opened, once per process,
// and logs the name.
void KaShmReportUnusable(const char* posixName, const char* notice, uint32_t error);
// Unmaps and closes; the last holder removes the name (when it still names
// this object's file, not one put in its place).
void KaShmClose(KaShmObject* object);
// Bytes free on the file system that holds shared memory, or -1.
long long KaShmFreeBytes();
