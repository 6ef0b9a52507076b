#include "runtime/KaMutexCore.h"

#include <pthread.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <map>
#include <mutex>
#include <new>
#include <string>

#include "runtime/KaDeadline.h"
#include "runtime/KaSharedFile.h"
#include "runtime/KaShmObject.h"
#include "runtime/KaWinError.h"

struct KaMutexCore {
    pid_t pid = 0;  // the process that made it
    std::string name;
    KaShmObject* file = nullptr;  // null: the lock is this process's own
    int handles = 0;              // under g_registry
    // What keeps it: its handles, and one more while a thread holds it, so
    // that a core whose last handle went while another thread held it goes
    // when that thread lets go. Once 0 it is never counted up again.
    std::atomic<int> refs{0};
    // Orders this process's threads; robust, so a thread that died holding
    // it (without its thread-exit hook running) leaves it to the next.
    pthread_mutex_t local;
    std::atomic<pid_t> owner{0};  // the thread holding it, 0 for none
    // The holder's alone, as is the kernel's lock on the file while it is
    // held: acquisitions to be released, whether the file is locked, whether
    // the hold is counted in refs (a thread that died holding it leaves its
    // count to the next holder), and its links in the holder's list of the
    // cores it holds.
    uint32_t depth = 0;
    bool fileLocked = false;
    bool holdCounted = false;
    KaMutexCore* prevHeld = nullptr;
    KaMutexCore* nextHeld = nullptr;
};

namespace {

std::mutex g_registry;
// Cores by POSIX name, each until nothing keeps it. Never destroyed: a
// thread ending after static destruction may still let a core go.
std::map<std::string, KaMutexCore*>& Registry() {
    static auto* registry = new std::map<std::string, KaMutexCore*>;
    return *registry;
}

// The ids, read once: the process's when the first core is made and again
// in a forked child, each thread's on its first use (and again in the
// thread that forked, in the child).
std::atomic<pid_t> g_pid{0};
thread_local pid_t t_tid = 0;

pid_t ThisProcess() {
    const pid_t pid = g_pid.load(std::memory_order_relaxed);
    return pid != 0 ? pid : getpid();
}

pid_t ThisThread() {
    if (t_tid == 0) t_tid = gettid();
    return t_tid;
}

void LetGo(KaMutexCore* core);

// One handle more, unless nothing keeps the core any more (it is on its
// way out). Under g_registry.
bool AddHandle(KaMutexCore* core) {
    int refs = core->refs.load(std::memory_order_relaxed);
    do {
        if (refs == 0) return false;
    } while (!core->refs.compare_exchange_weak(refs, refs + 1, std::memory_order_relaxed));
    ++core->handles;
    return true;
}

void Destroy(KaMutexCore* core) {
    pthread_mutex_destroy(&core->local);
    KaShmClose(core->file);
    delete core;
}

// One count less; the last frees the core.
void CountOneLess(KaMutexCore* core) {
    if (core->refs.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
    if (!core->name.empty()) {
        std::lock_guard<std::mutex> guard(g_registry);
        auto found = Registry().find(core->name);
        if (found != Registry().end() && found->second == core) Registry().erase(found);
    }
    Destroy(core);
}

// The cores a thread holds, let go when the thread ends holding them: a
// list through the cores themselves (a core is held by one thread at a
// time), so that it has no bound and stays usable for every destructor that
// runs at a thread's or the process's end and may still take a lock (a
// logger's).
struct HeldByThread {
    KaMutexCore* first;
    bool hooked;
};
thread_local HeldByThread t_held;
pthread_key_t g_threadEnd;

void NoteHeld(KaMutexCore* core) {
    if (!t_held.hooked) {
        // Any value but null makes the key's destructor run at the end.
        t_held.hooked = pthread_setspecific(g_threadEnd, &t_held) == 0;
    }
    core->prevHeld = nullptr;
    core->nextHeld = t_held.first;
    if (t_held.first != nullptr) t_held.first->prevHeld = core;
    t_held.first = core;
}

void ForgetHeld(KaMutexCore* core) {
    if (core->prevHeld != nullptr)
        core->prevHeld->nextHeld = core->nextHeld;
    else if (t_held.first == core)
        t_held.first = core->nextHeld;
    if (core->nextHeld != nullptr) core->nextHeld->prevHeld = core->prevHeld;
    core->prevHeld = nullptr;
    core->nextHeld = nullptr;
}

void ThreadEnds(void*) {
    const pid_t self = ThisThread();
    while (KaMutexCore* core = t_held.first) {
        if (core->pid == ThisProcess() && core->owner.load() == self) {
            core->depth = 0;
            LetGo(core);  // takes it off the list
        } else {
            ForgetHeld(core);
        }
    }
    t_held.hooked = false;
}

// The owner, the file's lock and the local lock, in that order: another
// thread that gets the local lock finds the file's lock already gone. The
// hold's count goes last: the core may go with it.
void LetGo(KaMutexCore* core) {
    core->owner.store(0);
    if (core->fileLocked) {
        KaFileUnlock(KaShmFd(core->file));
        core->fileLocked = false;
    }
    ForgetHeld(core);
    const bool counted = core->holdCounted;
    core->holdCounted = false;
    pthread_mutex_unlock(&core->local);
    if (counted) CountOneLess(core);
}

void BeforeFork() {
    g_registry.lock();
}
void AfterForkInParent() {
    g_registry.unlock();
}
// The child's only thread is the one that forked: the cores it held are
// its parent's, whose file locks (on descriptions the two share) are not
// the child's to let go.
void AfterForkInChild() {
    g_registry.unlock();
    g_pid.store(getpid());
    t_tid = 0;
    t_held.first = nullptr;
}

void Start() {
    static std::once_flag once;
    std::call_once(once, [] {
        g_pid.store(getpid());
        pthread_key_create(&g_threadEnd, ThreadEnds);
        pthread_atfork(BeforeFork, AfterForkInParent, AfterForkInChild);
    });
}

bool InitLocal(pthread_mutex_t* m) {
    pthread_mutexattr_t attr;
    if (pthread_mutexattr_init(&attr) != 0) return false;
    const bool ok = pthread_mutexattr_setrobust(&attr, PTHREAD_MUTEX_ROBUST) == 0 &&
                    pthread_mutex_init(m, &attr) == 0;
    pthread_mutexattr_destroy(&attr);
    return ok;
}

// 0 when had (a holder that died leaves it consistent to us), ETIMEDOUT, or
// the error pthread gave. `deadline` is on CLOCK_MONOTONIC, for a bounded
// wait that is not a try.
int LockLocal(pthread_mutex_t* m, uint32_t timeoutMs, const timespec& deadline) {
    int rc;
    if (timeoutMs == KA_INFINITE) {
        rc = pthread_mutex_lock(m);
    } else {
        rc = pthread_mutex_trylock(m);
        if (rc == EBUSY) {
            rc = ETIMEDOUT;
            if (timeoutMs != 0) {
#if defined(__SANITIZE_THREAD__)
                // ThreadSanitizer does not follow pthread_mutex_clocklock;
                // the wall-clock variant keeps its lock tracking right in
                // those builds.
                const timespec wall = KaDeadlineIn(timeoutMs, CLOCK_REALTIME);
                rc = pthread_mutex_timedlock(m, &wall);
                (void)deadline;
#else
                rc = pthread_mutex_clocklock(m, CLOCK_MONOTONIC, &deadline);
#endif
            }
        }
    }
    if (rc == EOWNERDEAD) {
        pthread_mutex_consistent(m);
        rc = 0;
    }
    return rc;
}

}  // namespace

KaMutexCore* KaMutexCoreShare(const char* posixName) {
    if (posixName == nullptr || posixName[0] == '\0') return nullptr;
    Start();
    std::lock_guard<std::mutex> guard(g_registry);
    auto found = Registry().find(posixName);
    if (found == Registry().end() || found->second->pid != ThisProcess()) return nullptr;
    return AddHandle(found->second) ? found->second : nullptr;
}

KaResult KaMutexCoreMake(const char* posixName, KaShmObject* file, bool* fresh, KaMutexCore** out) {
    Start();
    auto* core = new (std::nothrow) KaMutexCore;
    if (core == nullptr || !InitLocal(&core->local)) {
        delete core;
        KaShmClose(file);
        return KA_ERROR_NOT_ENOUGH_MEMORY;
    }
    core->pid = ThisProcess();
    core->file = file;
    core->handles = 1;
    core->refs.store(1);
    if (posixName != nullptr && posixName[0] != '\0') {
        core->name = posixName;
        std::unique_lock<std::mutex> guard(g_registry);
        KaMutexCore*& slot = Registry()[core->name];
        if (slot != nullptr && slot->pid == ThisProcess() && AddHandle(slot)) {
            // Another thread of ours opened the name meanwhile.
            *out = slot;
            guard.unlock();
            if (fresh != nullptr) *fresh = false;
            Destroy(core);
            return KA_OK;
        }
        slot = core;
    }
    *out = core;
    return KA_OK;
}

bool KaMutexCoreIsThisProcess(const KaMutexCore* core) {
    return core->pid == ThisProcess();
}

const char* KaMutexCoreName(const KaMutexCore* core) {
    return core->name.c_str();
}

KaResult KaMutexCoreWait(KaMutexCore* core, uint32_t timeoutMs) {
    const pid_t self = ThisThread();
    if (core->owner.load(std::memory_order_relaxed) == self) {
        if (core->depth == UINT32_MAX) return KA_E_WAIT_FAILED;
        ++core->depth;
        return KA_OK;
    }
    const bool bounded = timeoutMs != KA_INFINITE;
    // A try needs no clock; every other bounded wait ends at one deadline.
    timespec deadline{};
    if (bounded && timeoutMs != 0) deadline = KaDeadlineIn(timeoutMs, CLOCK_MONOTONIC);
    const int rc = LockLocal(&core->local, timeoutMs, deadline);
    if (rc == ETIMEDOUT) return KA_E_TIMEOUT;
    if (rc != 0) return KA_E_WAIT_FAILED;
    // Still locked when a thread of ours died holding it: ours now.
    if (core->file != nullptr && !core->fileLocked) {
        const int err = KaFileLockUntil(KaShmFd(core->file), bounded ? &deadline : nullptr);
        if (err != 0) {
            pthread_mutex_unlock(&core->local);
            return err == ETIMEDOUT ? KA_E_TIMEOUT : KA_E_WAIT_FAILED;
        }
        core->fileLocked = true;
    }
    if (!core->holdCounted) {
        // The waiter has a handle: the core is kept already.
        core->refs.fetch_add(1, std::memory_order_relaxed);
        core->holdCounted = true;
    }
    core->depth = 1;
    core->owner.store(self);
    NoteHeld(core);
    return KA_OK;
}

KaResult KaMutexCoreRelease(KaMutexCore* core) {
    if (core->owner.load(std::memory_order_relaxed) != ThisThread()) return KA_ERROR_NOT_OWNER;
    if (--core->depth == 0) LetGo(core);
    return KA_OK;
}

void KaMutexCoreClose(KaMutexCore* core) {
    bool last;
    {
        std::lock_guard<std::mutex> guard(g_registry);
        last = --core->handles == 0;
    }
    // Another thread that holds it keeps it (and the core) until it lets go.
    if (last && core->owner.load() == ThisThread()) {
        core->depth = 0;
        LetGo(core);
    }
    CountOneLess(core);
}
