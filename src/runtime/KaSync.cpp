#include "runtime/KaSync.h"

#include <linux/futex.h>
#include <pthread.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <mutex>
#include <new>

#include "runtime/KaObjectNames.h"
#include "runtime/KaShmObject.h"
#include "runtime/KaWinError.h"

namespace {

constexpr uint32_t kMutexMagic = 0x4B614D58;  // "KaMX"
constexpr uint32_t kEventMagic = 0x4B614556;  // "KaEV"
// A wait without end on a named object is made of waits this long, each
// followed by a look at whether the object is still whole: a waiter asleep
// on memory that another user cut away would never be woken.
constexpr uint32_t kWaitSliceMs = 500;
// Tries of a compare-exchange on a word another process may keep rewriting.
constexpr int kExchangeTries = 10000;

struct SharedMutex {
    std::atomic<uint32_t> magic;
    pthread_mutex_t mutex;
};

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
    KaShmObject* shm = nullptr;          // null for an unnamed or process-own object
    std::atomic<void*> shared{nullptr};  // SharedMutex or SharedEvent
    void* own = nullptr;                 // memory of this process's own, when it has one
};

namespace {

std::mutex g_turnLock;

bool InitMutex(pthread_mutex_t* m, bool recursive) {
    pthread_mutexattr_t attr;
    if (pthread_mutexattr_init(&attr) != 0) return false;
    bool ok = pthread_mutexattr_setpshared(&attr, PTHREAD_PROCESS_SHARED) == 0 &&
              pthread_mutexattr_setrobust(&attr, PTHREAD_MUTEX_ROBUST) == 0 &&
              (!recursive || pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE) == 0) &&
              pthread_mutex_init(m, &attr) == 0;
    pthread_mutexattr_destroy(&attr);
    return ok;
}

timespec Deadline(uint32_t timeoutMs) {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    ts.tv_sec += timeoutMs / 1000;
    ts.tv_nsec += static_cast<long>(timeoutMs % 1000) * 1000000L;
    if (ts.tv_nsec >= 1000000000L) {
        ts.tv_sec += 1;
        ts.tv_nsec -= 1000000000L;
    }
    return ts;
}

// Locks a robust mutex; an owner that died leaves it to us, consistent again.
int LockRobust(pthread_mutex_t* m, uint32_t timeoutMs) {
    int rc;
    if (timeoutMs == KA_INFINITE) {
        rc = pthread_mutex_lock(m);
    } else if (timeoutMs == 0) {
        rc = pthread_mutex_trylock(m);
        if (rc == EBUSY) rc = ETIMEDOUT;
    } else {
#if defined(__SANITIZE_THREAD__)
        // ThreadSanitizer does not follow pthread_mutex_clocklock; the
        // wall-clock variant keeps its lock tracking right in those builds.
        timespec deadline{};
        clock_gettime(CLOCK_REALTIME, &deadline);
        deadline.tv_sec += timeoutMs / 1000;
        deadline.tv_nsec += static_cast<long>(timeoutMs % 1000) * 1000000L;
        if (deadline.tv_nsec >= 1000000000L) {
            deadline.tv_sec += 1;
            deadline.tv_nsec -= 1000000000L;
        }
        rc = pthread_mutex_timedlock(m, &deadline);
#else
        timespec deadline = Deadline(timeoutMs);
        rc = pthread_mutex_clocklock(m, CLOCK_MONOTONIC, &deadline);
#endif
    }
    if (rc == EOWNERDEAD) {
        pthread_mutex_consistent(m);
        rc = 0;
    }
    return rc;
}

// The word is shared between processes: no private-futex flag. A null
// deadline waits for ever; otherwise it is absolute on CLOCK_MONOTONIC.
long FutexWait(std::atomic<uint32_t>* word, uint32_t expected, const timespec* deadline) {
    return syscall(SYS_futex, reinterpret_cast<uint32_t*>(word), FUTEX_WAIT_BITSET, expected,
                   deadline, nullptr, FUTEX_BITSET_MATCH_ANY);
}

void FutexWakeAll(std::atomic<uint32_t>* word) {
    syscall(SYS_futex, reinterpret_cast<uint32_t*>(word), FUTEX_WAKE, INT_MAX, nullptr, nullptr, 0);
}

bool InitKind(void* shared, Kind kind) {
    if (kind == Kind::Mutex) {
        auto* m = static_cast<SharedMutex*>(shared);
        if (!InitMutex(&m->mutex, true)) return false;
        m->magic.store(kMutexMagic);
    } else {
        auto* e = static_cast<SharedEvent*>(shared);
        e->word.store(0);
        e->magic.store(kEventMagic);
    }
    return true;
}

size_t SharedSize(Kind kind) {
    return kind == Kind::Mutex ? sizeof(SharedMutex) : sizeof(SharedEvent);
}

uint32_t MagicOf(Kind kind) {
    return kind == Kind::Mutex ? kMutexMagic : kEventMagic;
}

const char* NoticeOf(Kind kind) {
    return kind == Kind::Mutex ? KA_SHARED_LOCK_DAMAGED_NOTICE : KA_SHARED_EVENT_DAMAGED_NOTICE;
}

// Memory of this process's own for an object, made ready for use.
void* NewOwnObject(Kind kind) {
    const size_t size = SharedSize(kind);
    void* memory = ::operator new(size, std::nothrow);
    if (memory == nullptr) return nullptr;
    std::memset(memory, 0, size);
    if (!InitKind(memory, kind)) {
        ::operator delete(memory);
        return nullptr;
    }
    return memory;
}

// Runs inside the shared-memory open, before another process can see the
// object: an opener never meets a mutex or event that is not yet made.
uint32_t InitNamedObject(KaShmObject* shm, void* context) {
    Kind kind = *static_cast<Kind*>(context);
    if (KaShmSize(shm) < SharedSize(kind)) return KA_ERROR_INVALID_HANDLE;
    return InitKind(KaShmData(shm), kind) ? KA_ERROR_SUCCESS : KA_ERROR_GEN_FAILURE;
}

// Whether a named object's shared memory still holds what it should. Its
// magic is read first: a file cut short faults on that read, and the fault
// marks the object damaged.
bool StillWhole(KaSyncObject* object) {
    const bool magicHolds = static_cast<std::atomic<uint32_t>*>(KaShmData(object->shm))->load() ==
                            MagicOf(object->kind);
    if (KaShmObjectDamaged(object->shm)) return false;
    if (!magicHolds) KaShmObjectReportDamage(object->shm);
    return magicHolds;
}

// The mutex a handle uses now: its shared one while that is whole, else one
// of this process's own from then on.
SharedMutex* MutexOf(KaSyncObject* object) {
    void* current = object->shared.load(std::memory_order_acquire);
    if (object->shm == nullptr || current != KaShmData(object->shm) || StillWhole(object))
        return static_cast<SharedMutex*>(current);
    std::lock_guard<std::mutex> guard(g_turnLock);
    current = object->shared.load(std::memory_order_acquire);
    if (current != KaShmData(object->shm)) return static_cast<SharedMutex*>(current);
    object->own = NewOwnObject(Kind::Mutex);
    if (object->own == nullptr) return nullptr;
    object->shared.store(object->own, std::memory_order_release);
    return static_cast<SharedMutex*>(object->own);
}

// The event a handle uses, or null once it is damaged.
SharedEvent* EventOf(KaSyncObject* object) {
    if (object->shm != nullptr && !StillWhole(object)) return nullptr;
    return static_cast<SharedEvent*>(object->shared.load(std::memory_order_acquire));
}

// After a touch of a named event's word: whether the memory was still there.
bool StillWholeAfterTouch(KaSyncObject* object) {
    return object->shm == nullptr || !KaShmObjectDamaged(object->shm);
}

// A mutex state no live process of ours leaves behind: written by another.
bool Garbled(int rc) {
    return rc == EINVAL || rc == ENOTRECOVERABLE;
}

KaResult WaitMutex(KaSyncObject* object, uint32_t timeoutMs) {
    const bool sliced = timeoutMs == KA_INFINITE && object->shm != nullptr;
    int rc;
    for (;;) {
        SharedMutex* m = MutexOf(object);
        if (m == nullptr) return KA_E_NO_MEMORY;
        rc = LockRobust(&m->mutex, sliced ? kWaitSliceMs : timeoutMs);
        if (Garbled(rc) && object->shm != nullptr && m == KaShmData(object->shm)) {
            KaShmObjectReportDamage(object->shm);
            continue;
        }
        if (!(sliced && rc == ETIMEDOUT)) break;
    }
    if (rc == 0) return KA_OK;
    if (rc == ETIMEDOUT) return KA_E_TIMEOUT;
    return KA_E_WAIT_FAILED;
}

KaResult CreateObject(Kind kind, const char* fullName, bool openOnly, bool* created,
                      KaHandle* out) {
    auto* object = new (std::nothrow) KaSyncObject;
    if (object == nullptr) return KA_ERROR_NOT_ENOUGH_MEMORY;
    object->kind = kind;
    bool fresh = true;
    if (fullName != nullptr && fullName[0] != '\0') {
        char posix[256];
        KaPosixObjectName(fullName, kind == Kind::Mutex ? "mtx" : "evt", posix, sizeof(posix));
        KaShmSpec spec;
        spec.size = SharedSize(kind);
        spec.damageNotice = NoticeOf(kind);
        spec.init = InitNamedObject;
        spec.initContext = &kind;
        uint32_t err =
            KaShmOpen(posix, openOnly ? KaShmMode::OpenExisting : KaShmMode::CreateOrOpen, spec,
                      &object->shm, &fresh);
        if (err == KA_ERROR_SUCCESS) {
            object->shared.store(KaShmData(object->shm));
            const bool bigEnough = KaShmSize(object->shm) >= spec.size;
            if (bigEnough && StillWhole(object)) {
                if (created != nullptr) *created = fresh;
                *out = object;
                return KA_OK;
            }
            // Cut short, or overwritten (then said and logged by StillWhole).
            err = KA_ERROR_INVALID_HANDLE;
            if (!bigEnough) KaShmReportUnusable(posix, spec.damageNotice, err);
            KaShmClose(object->shm);
            object->shm = nullptr;
        }
        // A lock we cannot share is still a lock: the process goes on with
        // one of its own. An event nobody else can set is no event.
        if (kind != Kind::Mutex || openOnly || !KaShmNameUnusable(err)) {
            delete object;
            return err;
        }
    }
    object->own = NewOwnObject(kind);
    if (object->own == nullptr) {
        delete object;
        return KA_ERROR_NOT_ENOUGH_MEMORY;
    }
    object->shared.store(object->own);
    if (created != nullptr) *created = true;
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
    return CreateObject(Kind::Mutex, full, false, created, out);
}

KaResult KaCreateMutexByFullName(const char* fullName, bool* created, KaHandle* out) {
    if (out == nullptr || fullName == nullptr || fullName[0] == '\0') return KA_E_INVALID_PARAM;
    *out = nullptr;
    return CreateObject(Kind::Mutex, fullName, false, created, out);
}

KaResult KaCreateOrOpenMutex(const char* name, KaHandle* out) {
    return KaCreateMutex(nullptr, name, nullptr, out);
}

KaResult KaOpenMutex(const uint32_t* useGlobal, const char* name, KaHandle* out) {
    if (name == nullptr || name[0] == '\0' || out == nullptr) return KA_E_INVALID_PARAM;
    *out = nullptr;
    char full[KA_OBJECT_NAME_CAPACITY] = {};
    if (BuildFullName(true, useGlobal, name, full) != KA_OK) return KA_E_OPEN_MUTEX;
    return CreateObject(Kind::Mutex, full, true, nullptr, out) == KA_OK ? KA_OK : KA_E_OPEN_MUTEX;
}

KaResult KaWaitObject(KaHandle handle, uint32_t timeoutMs) {
    if (handle == nullptr) return KA_E_INVALID_PARAM;
    if (handle->kind == Kind::Event) {
        KaResult r = KaWaitEvent(handle, timeoutMs);
        return r == KA_OK || r == KA_E_TIMEOUT ? r : KA_E_WAIT_FAILED;
    }
    return WaitMutex(handle, timeoutMs);
}

KaResult KaReleaseMutex(KaHandle handle) {
    if (handle == nullptr) return KA_E_INVALID_PARAM;
    if (handle->kind != Kind::Mutex) return KA_ERROR_INVALID_HANDLE;
    SharedMutex* m = MutexOf(handle);
    if (m == nullptr) return KA_E_NO_MEMORY;
    int rc = pthread_mutex_unlock(&m->mutex);
    if (rc == EPERM) return KA_ERROR_NOT_OWNER;
    return rc == 0 ? KA_OK : KaErrnoToWin32(rc);
}

KaResult KaCloseHandle(KaHandle handle) {
    if (handle == nullptr) return KA_E_INVALID_PARAM;
    if (handle->shm != nullptr) KaShmClose(handle->shm);
    ::operator delete(handle->own);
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
    return CreateObject(Kind::Event, full, false, created, out);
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
    const timespec deadline = Deadline(endless ? 0 : timeoutMs);
    for (;;) {
        const timespec slice = Deadline(kWaitSliceMs);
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
