/*
 * Opens, creates and releases named shared sections, and moves bytes in and out of them under each
 * section's mutex. OpenImpl turns the name into a POSIX object name and tries to open an existing
 * section. Only on file-not-found does it create one itself, or, for a global section without
 * privilege, ask the service to create it and then open the result. After opening, it fixes the
 * capacity once from the size word and the mapping and attaches the mutex. KaShmClose releases
 * both and, for a service-made section, sends the close request.
 */
#include "runtime/channel/KaShm.h"

#include <cstring>
#include <new>

#include "runtime/KaObjectNames.h"
#include "runtime/KaSafeStr.h"
#include "runtime/KaShmObject.h"
#include "runtime/KaSync.h"
#include "runtime/KaWinError.h"
#include "runtime/channel/KaServiceRequests.h"

struct KaShm {
    KaShmObject* object = nullptr;
    KaHandle mutex = nullptr;
    uint8_t* view = nullptr;
    // Fixed at open by CapacityOf; every range check uses this value, not the live size word.
    uint32_t capacity = 0;
    uint64_t serviceHandle = 0;  // given by the service when it created the section
    // The channel used for creation, kept so KaShmClose can send the release on the same channel.
    char serviceChannel[260] = {};
};

namespace {

constexpr uint32_t kSizeWordBytes = 4;

// With prefixed set, the name gets its scope prefix from KaSectionName; otherwise it is taken
// verbatim. Either way the result passes through KaPosixObjectName with "sec".
KaResult PosixSectionName(uint32_t useGlobal, bool prefixed, const char* name, char* posix,
                          size_t capacity) {
    char full[KA_OBJECT_NAME_CAPACITY] = {};
    if (prefixed) {
        KaResult r = KaSectionName(useGlobal, name, full, sizeof(full));
        if (r != KA_OK) return r;
    } else if (!KaStrCopy(full, sizeof(full), name)) {
        return KA_E_INVALID_PARAM;
    }
    KaPosixObjectName(full, "sec", posix, capacity);
    return KA_OK;
}

// Takes the smaller of the size word minus 4 and the mapped bytes minus 4. For example, 4100
// mapped bytes with a word of 100000 give 4096; a word below 4 or a map under 4 bytes gives 0. The
// cap at 0xFFFFFFFB keeps capacity plus the size word within 32 bits.
uint32_t CapacityOf(const KaShm* shm) {
    size_t mapped = KaShmSize(shm->object);
    if (mapped < kSizeWordBytes) return 0;
    uint32_t total;
    std::memcpy(&total, shm->view, sizeof(total));
    size_t claimed = total >= kSizeWordBytes ? total - kSizeWordBytes : 0;
    size_t real = mapped - kSizeWordBytes;
    size_t capacity = claimed < real ? claimed : real;
    return capacity > 0xFFFFFFFFu - kSizeWordBytes ? 0xFFFFFFFFu - kSizeWordBytes
                                                   : static_cast<uint32_t>(capacity);
}

KaResult AttachMutex(uint32_t useGlobal, const char* name, KaShm* shm) {
    char mutexName[KA_OBJECT_NAME_CAPACITY] = {};
    if (!KaStrCopy(mutexName, sizeof(mutexName), KA_SHM_MUTEX_PREFIX) ||
        !KaStrCat(mutexName, sizeof(mutexName), name)) {
        return KA_E_INVALID_PARAM;
    }
    // The mutex name is the fixed prefix plus the unscoped name; useGlobal is passed by address
    // only when it is nonzero.
    return KaCreateMutex(useGlobal != 0 ? &useGlobal : nullptr, mutexName, nullptr, &shm->mutex);
}

// Makes a fresh section before any other process can open it: takes the
// room now (a sparse section would fault with SIGBUS in whichever process
// first touches a page the file system cannot supply any more) and writes the
// size word; the rest of a fresh object is already zero.
uint32_t InitSection(KaShmObject* object, void* context) {
    // Reservation comes before the size word, so a section that cannot get its room fails without
    // ever advertising a size.
    uint32_t err = KaShmReserve(object);
    if (err != KA_OK) return err;
    __atomic_store_n(static_cast<uint32_t*>(KaShmData(object)), *static_cast<uint32_t*>(context),
                     __ATOMIC_SEQ_CST);
    return KA_OK;
}

void Destroy(KaShm* shm) {
    if (shm == nullptr) return;
    if (shm->mutex != nullptr) KaCloseHandle(shm->mutex);
    // It closes only what was acquired, so it serves every partial state OpenImpl can fail in.
    if (shm->object != nullptr) KaShmClose(shm->object);
    delete shm;
}

uint32_t OpenSection(const char* posix, uint32_t size, KaShmMode mode, const char* notice,
                     KaShmObject** out, bool* fresh, uint32_t* total) {
    KaShmSpec spec;
    spec.size = size;
    spec.wholeObject = true;
    spec.damageNotice = notice;
    // Only creation gets the init callback; its context is the caller's total, the value written
    // as the size word.
    if (mode == KaShmMode::CreateOrOpen) {
        spec.init = InitSection;
        spec.initContext = total;
    }
    return KaShmOpen(posix, mode, spec, out, fresh);
}

KaResult OpenImpl(const char* serviceChannel, uint32_t useGlobal, bool prefixed, const char* name,
                  uint32_t size, KaShm** out, bool* created, const char* notice) {
    if (name == nullptr || name[0] == '\0' || out == nullptr) return KA_E_INVALID_PARAM;
    *out = nullptr;
    if (created != nullptr) *created = false;
    char posix[256];
    KaResult r = PosixSectionName(useGlobal, prefixed, name, posix, sizeof(posix));
    if (r != KA_OK) return r;

    auto* shm = new (std::nothrow) KaShm;
    if (shm == nullptr) return KA_E_NO_MEMORY;
    bool fresh = false;
    uint32_t total = 0;
    // The first open asks only for the 4-byte size word, so an existing section of any size is
    // accepted; any error other than file-not-found is returned as it is.
    r = OpenSection(posix, kSizeWordBytes, KaShmMode::OpenExisting, notice, &shm->object, nullptr,
                    &total);
    if (r == KA_ERROR_FILE_NOT_FOUND) {
        // Without a size (the KaShmOpen path) the not-found error is returned; a size that would
        // overflow once the size word is added is invalid.
        if (size == 0 || size > 0xFFFFFFFFu - kSizeWordBytes) {
            Destroy(shm);
            return size == 0 ? r : KA_E_INVALID_PARAM;
        }
        // Size 4096, for example, gives a 4100-byte section.
        total = size + kSizeWordBytes;
        long long room = KaShmFreeBytes();
        // A negative result means the free room is unknown, and the check is skipped.
        if (room >= 0 && static_cast<unsigned long long>(room) < total) {
            Destroy(shm);
            return KA_ERROR_DISK_FULL;
        }
        if (useGlobal != 0 && !KaHasGlobalPrivilege()) {
            // Only the service may create it: ask, then open what it made.
            r = ServiceCreateSharedMemory(serviceChannel, total, name, &shm->serviceHandle);
            if (r == KA_OK) {
                KaStrCopy(shm->serviceChannel, sizeof(shm->serviceChannel),
                          serviceChannel != nullptr ? serviceChannel : "");
                // The service-made section is opened like an existing one and sized from its own
                // word; fresh stays false, so *created reports false.
                r = OpenSection(posix, kSizeWordBytes, KaShmMode::OpenExisting, notice,
                                &shm->object, nullptr, &total);
            }
        } else {
            // total serves both as the size to create and as the size word that InitSection
            // writes.
            r = OpenSection(posix, total, KaShmMode::CreateOrOpen, notice, &shm->object, &fresh,
                            &total);
        }
    }
    if (r != KA_OK) {
        Destroy(shm);
        return r;
    }
    shm->view = static_cast<uint8_t*>(KaShmData(shm->object));
    shm->capacity = CapacityOf(shm);
    r = AttachMutex(useGlobal, name, shm);
    if (r != KA_OK) {
        Destroy(shm);
        return r;
    }
    if (created != nullptr) *created = fresh;
    *out = shm;
    return KA_OK;
}

}  // namespace

KaResult KaShmOpen(uint32_t useGlobal, const char* name, KaShm** out, const char* damageNotice) {
    return OpenImpl(nullptr, useGlobal, true, name, 0, out, nullptr, damageNotice);
}

KaResult KaShmCreateOrOpen(const char* serviceChannel, uint32_t useGlobal, const char* name,
                           uint32_t size, KaShm** out, bool* created, const char* damageNotice) {
    return OpenImpl(serviceChannel, useGlobal, true, name, size, out, created, damageNotice);
}

KaResult KaShmOpenLocal(const char* name, uint32_t size, KaShm** out) {
    return OpenImpl(nullptr, 0, false, name, size, out, nullptr, KA_SHARED_SECTION_DAMAGED_NOTICE);
}

KaResult KaShmClose(KaShm* shm) {
    if (shm == nullptr) return KA_E_INVALID_PARAM;
    // Handle and channel are copied out first because Destroy frees shm; the service is told only
    // after the local mapping and mutex are closed.
    uint64_t handle = shm->serviceHandle;
    char channel[260];
    std::memcpy(channel, shm->serviceChannel, sizeof(channel));
    Destroy(shm);
    if (handle != 0) {
        return ServiceCloseSharedMemory(channel, static_cast<uint32_t>(handle),
                                        static_cast<uint32_t>(handle >> 32));
    }
    return KA_OK;
}

void* KaShmGetData(const KaShm* shm) {
    return shm != nullptr ? shm->view + kSizeWordBytes : nullptr;
}

uint32_t KaShmGetCapacity(const KaShm* shm) {
    return shm != nullptr ? shm->capacity : 0;
}

bool KaShmIsDamaged(const KaShm* shm) {
    return shm != nullptr && KaShmObjectDamaged(shm->object);
}

void KaShmReportDamage(KaShm* shm) {
    if (shm != nullptr) KaShmObjectReportDamage(shm->object);
}

KaResult KaShmLock(KaShm* shm, uint32_t timeoutMs) {
    if (shm == nullptr) return KA_E_INVALID_PARAM;
    return KaWaitObject(shm->mutex, timeoutMs);
}

KaResult KaShmLockInfinite(KaShm* shm) {
    return KaShmLock(shm, KA_INFINITE);
}

KaResult KaShmUnlock(KaShm* shm) {
    if (shm == nullptr) return KA_E_INVALID_PARAM;
    return KaReleaseMutex(shm->mutex);
}

namespace {

KaResult CheckRange(const KaShm* shm, uint32_t offset, uint32_t length) {
    // Comparing length with capacity minus offset, once offset is known to be below capacity,
    // keeps offset plus length from wrapping.
    if (offset >= shm->capacity) return KA_E_OFFSET_RANGE;
    if (length > shm->capacity - offset) return KA_E_LENGTH_RANGE;
    return KA_OK;
}

}  // namespace

KaResult KaShmRead(KaShm* shm, uint32_t offset, void* out, uint32_t length) {
    if (shm == nullptr || out == nullptr) return KA_E_INVALID_PARAM;
    // A zero length succeeds before any range check or lock.
    if (length == 0) return KA_OK;
    KaResult r = CheckRange(shm, offset, length);
    if (r != KA_OK) return r;
    r = KaShmLockInfinite(shm);
    if (r != KA_OK) return r;
    // Damage is tested again after unlocking, so a section found damaged at that point still
    // reports KA_ERROR_INVALID_HANDLE.
    if (!KaShmIsDamaged(shm)) std::memcpy(out, shm->view + kSizeWordBytes + offset, length);
    KaShmUnlock(shm);
    return KaShmIsDamaged(shm) ? KA_ERROR_INVALID_HANDLE : KA_OK;
}

KaResult KaShmWrite(KaShm* shm, uint32_t offset, const void* data, uint32_t length) {
    if (shm == nullptr || data == nullptr) return KA_E_INVALID_PARAM;
    if (length == 0) return KA_OK;
    KaResult r = CheckRange(shm, offset, length);
    if (r != KA_OK) return r;
    r = KaShmLockInfinite(shm);
    if (r != KA_OK) return r;
    // The same pattern as KaShmRead: a damaged section is not written to, and the later test
    // reports it.
    if (!KaShmIsDamaged(shm)) std::memcpy(shm->view + kSizeWordBytes + offset, data, length);
    KaShmUnlock(shm);
    return KaShmIsDamaged(shm) ? KA_ERROR_INVALID_HANDLE : KA_OK;
}

bool KaHasGlobalPrivilege() {
    // Always true, so OpenImpl creates global sections itself.
    return true;
}
