#include "runtime/KaMapGuard.h"

#include <pthread.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <mutex>

namespace {

enum GuardState : int {
    kFree = 0,
    kClaimed = 1,  // being filled in by KaMapGuardAdd
    kActive = 2,
    kFaulted = 3,
};

struct Guard {
    std::atomic<uintptr_t> begin{0};
    std::atomic<uintptr_t> end{0};
    std::atomic<const char*> notice{nullptr};
    std::atomic<int> state{kFree};
};

// Every mapping of a shared object has one: the logger's, the service
// channel's, one per device lock and per handle a caller opens.
constexpr int kGuardCount = 1024;
Guard g_guards[kGuardCount];
// One past the highest guard ever claimed: the handler looks no further.
std::atomic<int> g_guardsInUse{0};

// Notices said so far; a notice is said once per process whichever object
// (or how many of them) it is about.
constexpr int kSaidCount = 64;
std::atomic<const char*> g_said[kSaidCount];

// A forked child is a process of its own: it says its notices afresh.
void ForgetSaid() {
    for (std::atomic<const char*>& slot : g_said) slot.store(nullptr, std::memory_order_relaxed);
}
const int g_forgetInChild = pthread_atfork(nullptr, nullptr, ForgetSaid);

std::mutex g_installLock;
bool g_installed = false;
struct sigaction g_previous;

uintptr_t PageSize() {
    static const uintptr_t size = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
    return size;
}

// Puts private zero memory over the guarded pages. A direct system call: the
// fault may have come from inside an intercepted library function.
bool ReplaceWithPrivateMemory(uintptr_t begin, uintptr_t end) {
    long mapped = syscall(SYS_mmap, begin, end - begin, PROT_READ | PROT_WRITE,
                          MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0);
    return mapped == static_cast<long>(begin);
}

bool SameText(const char* a, const char* b) {
    while (*a != '\0' && *a == *b) {
        ++a;
        ++b;
    }
    return *a == *b;
}

void Say(const char* notice) {
    size_t length = 0;
    while (notice[length] != '\0') ++length;
    if (write(STDERR_FILENO, notice, length) < 0) {
        // Nothing more can be done from a signal handler.
    }
}

// Whether the fault hit a guarded mapping and has been absorbed.
bool Absorb(const siginfo_t* info) {
    // Only a fault raised by an access has an address; a SIGBUS sent by
    // kill or raise is never ours.
    if (info == nullptr || info->si_code <= 0) return false;
    const auto address = reinterpret_cast<uintptr_t>(info->si_addr);
    const int inUse = g_guardsInUse.load(std::memory_order_acquire);
    for (int i = 0; i < inUse; ++i) {
        Guard& guard = g_guards[i];
        int state = guard.state.load(std::memory_order_acquire);
        if (state != kActive && state != kFaulted) continue;
        const uintptr_t begin = guard.begin.load(std::memory_order_relaxed);
        const uintptr_t end = guard.end.load(std::memory_order_relaxed);
        if (address < begin || address >= end) continue;
        if (!ReplaceWithPrivateMemory(begin, end)) return false;
        // Several threads may fault at once; only the first one speaks.
        if (guard.state.compare_exchange_strong(state, kFaulted) && state == kActive)
            KaSayOnce(guard.notice.load(std::memory_order_relaxed));
        return true;
    }
    return false;
}

void RestoreDefaultAndRedeliver(int sig, const siginfo_t* info) {
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    sigaction(sig, &fallback, nullptr);
    // A fault repeats when its instruction runs again; a sent signal is
    // raised anew and arrives once this handler returns.
    if (info == nullptr || info->si_code <= 0) raise(sig);
}

void Chain(int sig, siginfo_t* info, void* context) {
    const struct sigaction& previous = g_previous;
    if ((previous.sa_flags & SA_SIGINFO) != 0) {
        if (previous.sa_sigaction != nullptr) {
            previous.sa_sigaction(sig, info, context);
            return;
        }
        RestoreDefaultAndRedeliver(sig, info);
        return;
    }
    if (previous.sa_handler == SIG_IGN) {
        // The kernel does not let a fault be ignored either.
        if (info != nullptr && info->si_code > 0) RestoreDefaultAndRedeliver(sig, info);
        return;
    }
    if (previous.sa_handler == SIG_DFL) {
        RestoreDefaultAndRedeliver(sig, info);
        return;
    }
    previous.sa_handler(sig);
}

void OnBusError(int sig, siginfo_t* info, void* context) {
    const int savedErrno = errno;
    if (Absorb(info)) {
        errno = savedErrno;
        return;
    }
    Chain(sig, info, context);
    errno = savedErrno;
}

bool InstallOnce() {
    std::lock_guard<std::mutex> lock(g_installLock);
    if (g_installed) return true;
    struct sigaction ours {};
    ours.sa_sigaction = OnBusError;
    ours.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESTART;
    sigemptyset(&ours.sa_mask);
    struct sigaction previous {};
    if (sigaction(SIGBUS, &ours, &previous) != 0) return false;
    g_previous = previous;
    g_installed = true;
    return true;
}

}  // namespace

int KaMapGuardAdd(void* begin, size_t length, const char* notice) {
    if (begin == nullptr || length == 0 || !InstallOnce()) return -1;
    const uintptr_t page = PageSize();
    const uintptr_t first = reinterpret_cast<uintptr_t>(begin) & ~(page - 1);
    const uintptr_t last = (reinterpret_cast<uintptr_t>(begin) + length + page - 1) & ~(page - 1);
    for (int i = 0; i < kGuardCount; ++i) {
        Guard& guard = g_guards[i];
        int expected = kFree;
        if (!guard.state.compare_exchange_strong(expected, kClaimed)) continue;
        guard.begin.store(first, std::memory_order_relaxed);
        guard.end.store(last, std::memory_order_relaxed);
        guard.notice.store(notice, std::memory_order_relaxed);
        int inUse = g_guardsInUse.load(std::memory_order_relaxed);
        while (inUse <= i && !g_guardsInUse.compare_exchange_weak(inUse, i + 1)) {
        }
        guard.state.store(kActive, std::memory_order_release);
        return i;
    }
    return -1;
}

void KaMapGuardRemove(int guard) {
    if (guard < 0 || guard >= kGuardCount) return;
    g_guards[guard].state.store(kFree, std::memory_order_release);
}

bool KaMapGuardFaulted(int guard) {
    if (guard < 0 || guard >= kGuardCount) return false;
    return g_guards[guard].state.load(std::memory_order_acquire) == kFaulted;
}

bool KaSayOnce(const char* notice) {
    if (notice == nullptr) return false;
    for (std::atomic<const char*>& slot : g_said) {
        const char* said = slot.load(std::memory_order_acquire);
        while (said == nullptr) {
            if (slot.compare_exchange_weak(said, notice)) {
                Say(notice);
                return true;
            }
        }
        if (SameText(said, notice)) return false;
    }
    Say(notice);  // more kinds of notice than places to remember them
    return true;
}
