// A named shared-memory object that every process can open by the same name
// (mode 0666). Each open handle holds a shared lock on the object, so the
// creator can tell whether anyone still uses it: an object nobody holds
// (left over by a process that died) counts as new and is re-initialised.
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

// Opens or creates posixName (see KaPosixObjectName) with at least `size`
// bytes. *created is true when this call made (or re-initialised) the object;
// its bytes are then zero and `init`, when given, has filled it. Returns 0 or
// a system error code.
uint32_t KaShmOpen(const char* posixName, size_t size, KaShmMode mode, KaShmObject** out,
                   bool* created, KaShmInit init = nullptr, void* initContext = nullptr);
void* KaShmData(const KaShmObject* object);
size_t KaShmSize(const KaShmObject* object);
// Allocates every page of the object now, so that touching its memory later
// cannot fault for lack of room in the file system. Returns 0 or a system
// error code (KA_ERROR_DISK_FULL when there is no room).
uint32_t KaShmReserve(KaShmObject* object);
// Unmaps and closes; the last holder removes the name.
void KaShmClose(KaShmObject* object);
// Bytes free on the file system that holds shared memory, or -1.
long long KaShmFreeBytes();
