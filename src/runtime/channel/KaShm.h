// Named shared sections: a u32 total size (capacity + 4) followed by the data,
// plus a per-section mutex that guards reads and writes through this layer.
// The log ring and the service channel both sit on it.
#pragma once
#include <cstdint>

#include "runtime/KaResult.h"

struct KaShm;

constexpr const char KA_SHM_MUTEX_PREFIX[] = "ShareMemoryMutext_";

// Opens an existing section; fails with the open error when there is none.
KaResult KaShmOpen(uint32_t useGlobal, const char* name, KaShm** out);
// Opens the section or, when it does not exist and size is not 0, creates it
// with `size` data bytes. A created section has all its room reserved at
// once; one that does not fit in the shared-memory file system is refused
// with KA_ERROR_DISK_FULL instead of faulting later on first touch.
// *created (optional) tells which happened.
KaResult KaShmCreateOrOpen(const char* serviceChannel, uint32_t useGlobal, const char* name,
                           uint32_t size, KaShm** out, bool* created = nullptr);
// Create or open with the name as it stands (no scope prefix).
KaResult KaShmOpenLocal(const char* name, uint32_t size, KaShm** out);
KaResult KaShmClose(KaShm* shm);

void* KaShmGetData(const KaShm* shm);
// Data bytes usable: the smaller of what the first word claims and what is
// really mapped, so a lying or torn size word cannot send us past the map.
uint32_t KaShmGetCapacity(const KaShm* shm);

KaResult KaShmLock(KaShm* shm, uint32_t timeoutMs);
KaResult KaShmLockInfinite(KaShm* shm);
KaResult KaShmUnlock(KaShm* shm);
KaResult KaShmRead(KaShm* shm, uint32_t offset, void* out, uint32_t length);
KaResult KaShmWrite(KaShm* shm, uint32_t offset, const void* data, uint32_t length);

// Any process may create machine-wide objects on this platform.
bool KaHasGlobalPrivilege();
