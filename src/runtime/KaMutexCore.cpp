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
    // Orders this process's threads; robust, so a thread that died holding
    // it (without its thread-exit hook running) leaves it to the next.
    pthread_mutex_t local;
    std::atomic<pid_t> owner{0};  // the thread holding it, 0 for none
    // The holder's alone, as is the kernel's lock on the file while it is
    // held: acquisitions to be released, and whether the file is locked.
    uint32_t depth = 0;
    bool fileLocked = false;
};

namespace {

std::mutex g_registry;
// Cores by POSIX name. Never destroyed: a thread ending after static
// destruction may still let a core go.
std::map<std::string, KaMutexCore*>& Registry() {
    static auto* registry = new std::map<std::string, KaMutexCore*>;
    return *registry;
}

void LetGo(KaMutexCore* core);

// The cores a thread holds, let go when the thread ends holding them. Plain
// data, so that it stays usable for every destructor that runs at a
// thread's or the process's end and may still take a lock (a logger's).
// A thread holds a few locks at a time; one held past this many is not let
// go at the thread's end, only at the process's.
constexpr int kMostHeld = 32;
struct HeldByThread {
    KaMutexCore* cores[kMostHeld];
    int count;
    bool hooked;
};
thread_local HeldByThread t_held;
pthread_key_t g_threadEnd;

void NoteHeld(KaMutexCore* core) {
    if (!t_held.hooked) {
        // Any value but null makes the key's destructor run at the end.
        t_held.hooked = pthread_setspecific(g_threadEnd, &t_held) == 0;
    }
    if (t_held.count < kMostHeld) t_held.cores[t_held.count++] = core;
}

void ForgetHeld(KaMutexCore* core) {
    for (int i = 0; i < t_held.count; ++i) {
        if (t_held.cores[i] != core) continue;
        t_held.cores[i] = t_held.cores[--t_held.count];
        return;
    }
}

void ThreadEnds(void*) {
    const pid_t self = gettid();
    while (t_held.count > 0) {
        KaMutexCore* core = t_held.cores[--t_held.count];
        if (core->pid == getpid() && core->owner.load() == self) {
            core->depth = 0;
            LetGo(core);
        }
    }
    t_held.hooked = false;
}

// The owner, the file's lock and the local lock, in that order: another
// thread that gets the local lock finds the file's lock already gone.
void LetGo(KaMutexCore* core) {
    core->owner.store(0);
    if (core->fileLocked) {
        KaFileUnlock(KaShmFd(core->file));
        core->fileLocked = false;
    }
    ForgetHeld(core);
    pthread_mutex_unlock(&core->local);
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
    t_held.count = 0;
}

void Start() {
    static std::once_flag once;
    std::call_once(once, [] {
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

long long NowMs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<long long>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// 0 when had (a holder that died leaves it consistent to us), ETIMEDOUT, or
// the error pthread gave.
int LockLocal(pthread_mutex_t* m, uint32_t timeoutMs) {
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
        const timespec deadline = KaDeadlineIn(timeoutMs, CLOCK_REALTIME);
        rc = pthread_mutex_timedlock(m, &deadline);
#else
        const timespec deadline = KaDeadlineIn(timeoutMs, CLOCK_MONOTONIC);
        rc = pthread_mutex_clocklock(m, CLOCK_MONOTONIC, &deadline);
#endif
    }
    if (rc == EOWNERDEAD) {
        pthread_mutex_consistent(m);
        rc = 0;
    }
    return rc;
}

uint32_t Remaining(uint32_t timeoutMs, long long startMs) {
    if (timeoutMs == KA_INFINITE) return KA_INFINITE;
    const long long left = static_cast<long long>(timeoutMs) - (NowMs() - startMs);
    return left > 0 ? static_cast<uint32_t>(left) : 0;
}

void Destroy(KaMutexCore* core) {
    pthread_mutex_destroy(&core->local);
    KaShmClose(core->file);
    delete core;
}

}  // namespace

KaMutexCore* KaMutexCoreShare(const char* posixName) {
    if (posixName == nullptr || posixName[0] == '\0') return nullptr;
    Start();
    std::lock_guard<std::mutex> guard(g_registry);
    auto found = Registry().find(posixName);
    if (found == Registry().end() || found->second->pid != getpid()) return nullptr;
    ++found->second->handles;
    return found->second;
}

KaResult KaMutexCoreMake(const char* posixName, KaShmObject* file, bool* fresh, KaMutexCore** out) {
    Start();
    auto* core = new (std::nothrow) KaMutexCore;
    if (core == nullptr || !InitLocal(&core->local)) {
        delete core;
        KaShmClose(file);
        return KA_ERROR_NOT_ENOUGH_MEMORY;
    }
    core->pid = getpid();
    core->file = file;
    core->handles = 1;
    if (posixName != nullptr && posixName[0] != '\0') {
        core->name = posixName;
        std::unique_lock<std::mutex> guard(g_registry);
        KaMutexCore*& slot = Registry()[core->name];
        if (slot != nullptr && slot->pid == getpid()) {
            // Another thread of ours opened the name meanwhile.
            ++slot->handles;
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
    return core->pid == getpid();
}

const char* KaMutexCoreName(const KaMutexCore* core) {
    return core->name.c_str();
}

KaResult KaMutexCoreWait(KaMutexCore* core, uint32_t timeoutMs) {
    const pid_t self = gettid();
    if (core->owner.load() == self) {
        if (core->depth == UINT32_MAX) return KA_E_WAIT_FAILED;
        ++core->depth;
        return KA_OK;
    }
    const long long start = NowMs();
    const int rc = LockLocal(&core->local, timeoutMs);
    if (rc == ETIMEDOUT) return KA_E_TIMEOUT;
    if (rc != 0) return KA_E_WAIT_FAILED;
    // Still locked when a thread of ours died holding it: ours now.
    if (core->file != nullptr && !core->fileLocked) {
        const int err = KaFileLockWithin(KaShmFd(core->file), Remaining(timeoutMs, start));
        if (err != 0) {
            pthread_mutex_unlock(&core->local);
            return err == ETIMEDOUT ? KA_E_TIMEOUT : KA_E_WAIT_FAILED;
        }
        core->fileLocked = true;
    }
    core->depth = 1;
    core->owner.store(self);
    NoteHeld(core);
    return KA_OK;
}

KaResult KaMutexCoreRelease(KaMutexCore* core) {
    if (core->owner.load() != gettid()) return KA_ERROR_NOT_OWNER;
    if (--core->depth == 0) LetGo(core);
    return KA_OK;
}

void KaMutexCoreClose(KaMutexCore* core) {
    {
        std::lock_guard<std::mutex> guard(g_registry);
        if (--core->handles > 0) return;
        auto found = Registry().find(core->name);
        if (found != Registry().end() && found->second == core) Registry().erase(found);
    }
    const pid_t holder = core->owner.load();
    if (holder == gettid()) {
        core->depth = 0;
        LetGo(core);
    } else if (holder != 0) {
        // Another thread holds it through a handle now closed: it stays
        // with that thread (it lets go when the thread ends), so the memory
        // must too.
        return;
    }
    Destroy(core);
}
