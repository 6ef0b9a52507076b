#include "runtime/KaSync.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <new>

#include "runtime/KaDeadline.h"
#include "runtime/KaMutexCore.h"
#include "runtime/KaObjectNames.h"
#include "runtime/KaShmObject.h"
#include "runtime/KaWinError.h"

namespace {

constexpr uint32_t kEventMagic = 0x4B614556;  // "KaEV"
// A wait without end on a named event is made of waits this long, each
// followed by a look at whether the object is still whole: a waiter asleep
// on memory that another user cut away would never be woken.
constexpr uint32_t kWaitSliceMs = 500;
// Tries of a compare-exchange on a word another process may keep rewriting.
constexpr int kExchangeTries = 10000;

// A manual-reset event is one word that waiters sleep on with a futex. Bit 0
// is the signalled state; the bits above count the sets, so a waiter also
// returns when the event was set and reset again while it slept. No waiter
// leaves anything of its own in the word: one that dies changes nothing.
struct SharedEvent {
    std::atomic<uint32_t> magic;
    std::atomic<uint32_t> word;
};
static_assert(std::atomic<uint32_t>::is_always_lock_free, "the word lives in shared memory");
constexpr uint32_t kSignalled = 1;
constexpr uint32_t kOneSet = 2;

enum class Kind { Mutex, Event };

}  // namespace

struct KaSyncObject {
    Kind kind;
    // A mutex: the lock it stands for (in a forked child, replaced by the
    // child's own on first use).
    std::atomic<KaMutexCore*> core{nullptr};
    // An event: its shared word, or one of this process's own.
    KaShmObject* shm = nullptr;
    std::atomic<SharedEvent*> shared{nullptr};
    SharedEvent* own = nullptr;
};

namespace {

// The word is shared between processes: no private-futex flag. A null
// deadline waits for ever; otherwise it is absolute on CLOCK_MONOTONIC.
long FutexWait(std::atomic<uint32_t>* word, uint32_t expected, const timespec* deadline) {
    return syscall(SYS_futex, reinterpret_cast<uint32_t*>(word), FUTEX_WAIT_BITSET, expected,
                   deadline, nullptr, FUTEX_BITSET_MATCH_ANY);
}

void FutexWakeAll(std::atomic<uint32_t>* word) {
    syscall(SYS_futex, reinterpret_cast<uint32_t*>(word), FUTEX_WAKE, INT_MAX, nullptr, nullptr, 0);
}

SharedEvent* NewOwnEvent() {
    auto* event = new (std::nothrow) SharedEvent;
    if (event == nullptr) return nullptr;
    event->word.store(0);
    event->magic.store(kEventMagic);
    return event;
}

// Runs inside the shared-memory open, before another process can see the
// object: an opener never meets an event that is not yet made.
uint32_t InitNamedEvent(KaShmObject* shm, void*) {
    if (KaShmSize(shm) < sizeof(SharedEvent)) return KA_ERROR_INVALID_HANDLE;
    auto* event = static_cast<SharedEvent*>(KaShmData(shm));
    event->word.store(0);
    event->magic.store(kEventMagic);
    return KA_ERROR_SUCCESS;
}

// Whether a named event's shared memory still holds what it should. Its
// magic is read first: a file cut short faults on that read, and the fault
// marks the object damaged.
bool StillWhole(KaSyncObject* object) {
    const bool magicHolds =
        static_cast<SharedEvent*>(KaShmData(object->shm))->magic.load() == kEventMagic;
    if (KaShmObjectDamaged(object->shm)) return false;
    if (!magicHolds) KaShmObjectReportDamage(object->shm);
    return magicHolds;
}

// The event a handle uses, or null once it is damaged.
SharedEvent* EventOf(KaSyncObject* object) {
    if (object->shm != nullptr && !StillWhole(object)) return nullptr;
    return object->shared.load(std::memory_order_acquire);
}

// After a touch of a named event's word: whether the memory was still there.
bool StillWholeAfterTouch(KaSyncObject* object) {
    return object->shm == nullptr || !KaShmObjectDamaged(object->shm);
}

// The lock for a mutex's POSIX name (or an unnamed one), as this process
// uses it: one core for every handle of the process to the name. Its file
// holds nothing but the kernel's lock; a name that holds something we may
// not use (a link, a FIFO, another user's closed file) gives a lock of the
// process's own, which still orders the process's threads.
KaResult OpenCore(const char* posixName, bool openOnly, bool* created, KaMutexCore** out) {
    const bool named = posixName != nullptr && posixName[0] != '\0';
    if (named) {
        *out = KaMutexCoreShare(posixName);
        if (*out != nullptr) {
            if (created != nullptr) *created = false;
            return KA_OK;
        }
    }
    KaShmObject* file = nullptr;
    bool fresh = true;
    if (named) {
        KaShmSpec spec;
        spec.lockOnly = true;
        spec.damageNotice = KA_SHARED_LOCK_DAMAGED_NOTICE;
        const uint32_t err =
            KaShmOpen(posixName, openOnly ? KaShmMode::OpenExisting : KaShmMode::CreateOrOpen, spec,
                      &file, &fresh);
        if (err != KA_ERROR_SUCCESS && (openOnly || !KaShmNameUnusable(err))) return err;
    }
    const KaResult r = KaMutexCoreMake(posixName, file, &fresh, out);
    if (r == KA_OK && created != nullptr) *created = fresh;
    return r;
}

// The core a handle uses, made anew for a handle a forked child inherited.
KaMutexCore* CoreOf(KaSyncObject* object) {
    KaMutexCore* core = object->core.load(std::memory_order_acquire);
    if (KaMutexCoreIsThisProcess(core)) return core;
    KaMutexCore* mine = nullptr;
    if (OpenCore(KaMutexCoreName(core), false, nullptr, &mine) != KA_OK) return nullptr;
    if (!object->core.compare_exchange_strong(core, mine)) {
        KaMutexCoreClose(mine);
        return core;
    }
    return mine;
}

KaResult CreateMutexObject(const char* fullName, bool openOnly, bool* created, KaHandle* out) {
    char posix[256] = {};
    if (fullName != nullptr && fullName[0] != '\0')
        KaPosixObjectName(fullName, "mtx", posix, sizeof(posix));
    KaMutexCore* core = nullptr;
    const KaResult r = OpenCore(posix, openOnly, created, &core);
    if (r != KA_OK) return r;
    auto* object = new (std::nothrow) KaSyncObject;
    if (object == nullptr) {
        KaMutexCoreClose(core);
        return KA_ERROR_NOT_ENOUGH_MEMORY;
    }
    object->kind = Kind::Mutex;
    object->core.store(core);
    *out = object;
    return KA_OK;
}

KaResult CreateEventObject(const char* fullName, bool* created, KaHandle* out) {
    auto* object = new (std::nothrow) KaSyncObject;
    if (object == nullptr) return KA_ERROR_NOT_ENOUGH_MEMORY;
    object->kind = Kind::Event;
    bool fresh = true;
    if (fullName != nullptr && fullName[0] != '\0') {
        char posix[256];
        KaPosixObjectName(fullName, "evt", posix, sizeof(posix));
        KaShmSpec spec;
        spec.size = sizeof(SharedEvent);
        spec.damageNotice = KA_SHARED_EVENT_DAMAGED_NOTICE;
        spec.init = InitNamedEvent;
        uint32_t err = KaShmOpen(posix, KaShmMode::CreateOrOpen, spec, &object->shm, &fresh);
        if (err == KA_ERROR_SUCCESS) {
            object->shared.store(static_cast<SharedEvent*>(KaShmData(object->shm)));
            const bool bigEnough = KaShmSize(object->shm) >= spec.size;
            if (bigEnough && StillWhole(object)) {
                *created = fresh;
                *out = object;
                return KA_OK;
            }
            // Cut short, or overwritten (then said and logged by StillWhole).
            err = KA_ERROR_INVALID_HANDLE;
            if (!bigEnough) KaShmReportUnusable(posix, spec.damageNotice, err);
            KaShmClose(object->shm);
        }
        // An event nobody else can set is no event.
        delete object;
        return err;
    }
    object->own = NewOwnEvent();
    if (object->own == nullptr) {
        delete object;
        return KA_ERROR_NOT_ENOUGH_MEMORY;
    }
    object->shared.store(object->own);
    *created = true;
    *out = object;
    return KA_OK;
}

KaResult BuildFullName(bool isMutex, const uint32_t* useGlobal, const char* name, char* out) {
    uint32_t global = useGlobal != nullptr ? 1 : 0;
    return isMutex ? KaMutexName(global, name, out, KA_OBJECT_NAME_CAPACITY)
                   : KaEventName(global, name, out, 256);
}

}  // namespace

KaResult KaCreateMutex(const uint32_t* useGlobal, const char* name, bool* created, KaHandle* out) {
    if (out == nullptr) return KA_E_INVALID_PARAM;
    *out = nullptr;
    char full[KA_OBJECT_NAME_CAPACITY] = {};
    if (name != nullptr && name[0] != '\0') {
        KaResult r = BuildFullName(true, useGlobal, name, full);
        if (r != KA_OK) return r;
    }
    return CreateMutexObject(full, false, created, out);
}

KaResult KaCreateMutexByFullName(const char* fullName, bool* created, KaHandle* out) {
    if (out == nullptr || fullName == nullptr || fullName[0] == '\0') return KA_E_INVALID_PARAM;
    *out = nullptr;
    return CreateMutexObject(fullName, false, created, out);
}

KaResult KaCreateOrOpenMutex(const char* name, KaHandle* out) {
    return KaCreateMutex(nullptr, name, nullptr, out);
}

KaResult KaOpenMutex(const uint32_t* useGlobal, const char* name, KaHandle* out) {
    if (name == nullptr || name[0] == '\0' || out == nullptr) return KA_E_INVALID_PARAM;
    *out = nullptr;
    char full[KA_OBJECT_NAME_CAPACITY] = {};
    if (BuildFullName(true, useGlobal, name, full) != KA_OK) return KA_E_OPEN_MUTEX;
    return CreateMutexObject(full, true, nullptr, out) == KA_OK ? KA_OK : KA_E_OPEN_MUTEX;
}

KaResult KaWaitObject(KaHandle handle, uint32_t timeoutMs) {
    if (handle == nullptr) return KA_E_INVALID_PARAM;
    if (handle->kind == Kind::Event) {
        KaResult r = KaWaitEvent(handle, timeoutMs);
        return r == KA_OK || r == KA_E_TIMEOUT ? r : KA_E_WAIT_FAILED;
    }
    KaMutexCore* core = CoreOf(handle);
    return core != nullptr ? KaMutexCoreWait(core, timeoutMs) : KA_E_WAIT_FAILED;
}

KaResult KaReleaseMutex(KaHandle handle) {
    if (handle == nullptr) return KA_E_INVALID_PARAM;
    if (handle->kind != Kind::Mutex) return KA_ERROR_INVALID_HANDLE;
    KaMutexCore* core = CoreOf(handle);
    return core != nullptr ? KaMutexCoreRelease(core) : KA_ERROR_NOT_OWNER;
}

KaResult KaCloseHandle(KaHandle handle) {
    if (handle == nullptr) return KA_E_INVALID_PARAM;
    if (handle->kind == Kind::Mutex) {
        // A core inherited from a parent process is the parent's to close.
        KaMutexCore* core = handle->core.load();
        if (KaMutexCoreIsThisProcess(core)) KaMutexCoreClose(core);
    } else {
        if (handle->shm != nullptr) KaShmClose(handle->shm);
        delete handle->own;
    }
    delete handle;
    return KA_OK;
}

KaResult KaCreateEvent(const uint32_t* useGlobal, const char* name, bool* created, KaHandle* out) {
    if (out == nullptr || created == nullptr) return KA_E_INVALID_PARAM;
    *out = nullptr;
    char full[KA_OBJECT_NAME_CAPACITY] = {};
    if (name != nullptr && name[0] != '\0') {
        // A name that cannot be built fails the call: an unnamed event in its
        // place would silently never meet the other process.
        KaResult r = BuildFullName(false, useGlobal, name, full);
        if (r != KA_OK) return r;
    }
    return CreateEventObject(full, created, out);
}

KaResult KaCloseEvent(KaHandle handle) {
    if (handle == nullptr) return KA_ERROR_INVALID_HANDLE;
    return KaCloseHandle(handle);
}

KaResult KaWaitEvent(KaHandle handle, uint32_t timeoutMs) {
    if (handle == nullptr) return KA_E_INVALID_PARAM;
    if (handle->kind != Kind::Event) return KA_ERROR_INVALID_HANDLE;
    SharedEvent* e = EventOf(handle);
    if (e == nullptr) return KA_ERROR_INVALID_HANDLE;
    const uint32_t entry = e->word.load(std::memory_order_acquire);
    if (!StillWholeAfterTouch(handle)) return KA_ERROR_INVALID_HANDLE;
    if (entry & kSignalled) return KA_OK;
    if (timeoutMs == 0) return KA_E_TIMEOUT;
    const bool endless = timeoutMs == KA_INFINITE;
    const bool sliced = endless && handle->shm != nullptr;
    const timespec deadline = KaDeadlineIn(endless ? 0 : timeoutMs);
    for (;;) {
        const timespec slice = KaDeadlineIn(kWaitSliceMs);
        const timespec* until = sliced ? &slice : endless ? nullptr : &deadline;
        long rc = FutexWait(&e->word, entry, until);
        int err = rc == 0 ? 0 : errno;
        if (EventOf(handle) == nullptr) return KA_ERROR_INVALID_HANDLE;
        uint32_t now = e->word.load(std::memory_order_acquire);
        if (!StillWholeAfterTouch(handle)) return KA_ERROR_INVALID_HANDLE;
        // Signalled now, or set (and perhaps reset already) since we began:
        // a reset alone never changes a word that was not signalled.
        if (now != entry) return KA_OK;
        if (err == ETIMEDOUT && !sliced) return KA_E_TIMEOUT;
        if (err != 0 && err != ETIMEDOUT && err != EAGAIN && err != EINTR)
            return KaErrnoToWin32(err);
    }
}

KaResult KaSetEvent(KaHandle handle) {
    if (handle == nullptr) return KA_E_INVALID_PARAM;
    if (handle->kind != Kind::Event) return KA_ERROR_INVALID_HANDLE;
    SharedEvent* e = EventOf(handle);
    if (e == nullptr) return KA_ERROR_INVALID_HANDLE;
    uint32_t v = e->word.load(std::memory_order_relaxed);
    for (int tries = 0;; ++tries) {
        if (v & kSignalled) break;  // already set: nothing changes
        if (tries == kExchangeTries) {
            // Another process rewrites the word without end.
            KaShmObjectReportDamage(handle->shm);
            return KA_ERROR_INVALID_HANDLE;
        }
        if (e->word.compare_exchange_weak(v, (v + kOneSet) | kSignalled, std::memory_order_acq_rel,
                                          std::memory_order_relaxed)) {
            FutexWakeAll(&e->word);
            break;
        }
    }
    return StillWholeAfterTouch(handle) ? KA_OK : KA_ERROR_INVALID_HANDLE;
}

KaResult KaResetEvent(KaHandle handle) {
    if (handle == nullptr) return KA_E_INVALID_PARAM;
    if (handle->kind != Kind::Event) return KA_ERROR_INVALID_HANDLE;
    SharedEvent* e = EventOf(handle);
    if (e == nullptr) return KA_ERROR_INVALID_HANDLE;
    e->word.fetch_and(~kSignalled, std::memory_order_acq_rel);
    return StillWholeAfterTouch(handle) ? KA_OK : KA_ERROR_INVALID_HANDLE;
}
