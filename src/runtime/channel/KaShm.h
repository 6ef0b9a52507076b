// Named shared sections: a u32 total size (capacity + 4) followed by the data,
// plus a per-section mutex that guards reads and writes through this layer.
// The log ring and the service channel both sit on it. Every local user may
// write a section: one cut short under us turns into private zero memory,
// counts as damaged and is no longer read or written (see KaShmObject.h).
#pragma once
#include <cstdint>

#include "runtime/KaResult.h"

struct KaShm;

constexpr const char KA_SHM_MUTEX_PREFIX[] = "ShareMemoryMutext_";
// Said once on stderr when a section turns out damaged, unless its opener
// gives a notice of its own.
constexpr const char KA_SHARED_SECTION_DAMAGED_NOTICE[] =
    "A shared section was cut short, overwritten or had its name taken by another process; this "
    "process no longer uses it.\n";

// Opens an existing section; fails with the open error when there is none.
KaResult KaShmOpen(uint32_t useGlobal, const char* name, KaShm** out,
                   const char* damageNotice = KA_SHARED_SECTION_DAMAGED_NOTICE);
// Opens the section or, when it does not exist and size is not 0, creates it
// with `size` data bytes. A created section has all its room reserved at
// once; one that does not fit in the shared-memory file system is refused
// with KA_ERROR_DISK_FULL instead of faulting later on first touch.
// *created (optional) tells which happened.
KaResult KaShmCreateOrOpen(const char* serviceChannel, uint32_t useGlobal, const char* name,
                           uint32_t size, KaShm** out, bool* created = nullptr,
                           const char* damageNotice = KA_SHARED_SECTION_DAMAGED_NOTICE);
// Create or open with the name as it stands (no scope prefix).
KaResult KaShmOpenLocal(const char* name, uint32_t size, KaShm** out);
KaResult KaShmClose(KaShm* shm);

void* KaShmGetData(const KaShm* shm);
// Data bytes usable: the smaller of what the first word claims and what is
// really mapped, so a lying or torn size word cannot send us past the map.
uint32_t KaShmGetCapacity(const KaShm* shm);
// Cut short under us, or found overwritten by its user (KaShmReportDamage).
bool KaShmIsDamaged(const KaShm* shm);
// Its user found the section's contents rewritten into something no writer
// of ours produces: from now on it counts as damaged (said and logged once).
void KaShmReportDamage(KaShm* shm);

KaResult KaShmLock(KaShm* shm, uint32_t timeoutMs);
KaResult KaShmLockInfinite(KaShm* shm);
KaResult KaShmUnlock(KaShm* shm);
// A damaged section answers KA_ERROR_INVALID_HANDLE.
KaResult KaShmRead(KaShm* shm, uint32_t offset, void* out, uint32_t length);
KaResult KaShmWrite(KaShm* shm, uint32_t offset, const void* data, uint32_t length);

// Any process may create machine-wide objects on this platform.
bool KaHasGlobalPrivilege();
