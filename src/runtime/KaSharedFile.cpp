#include "runtime/KaSharedFile.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>

#include "runtime/KaDeadline.h"
#include "runtime/KaResult.h"

namespace {

constexpr mode_t kEveryone = 0666;
// Rounds of "open, else create" before giving up on a name that keeps
// appearing and vanishing under us.
constexpr int kOpenRounds = 64;
// The longest nap between two tries of a lock when a wait cannot block in
// the kernel: a lock let go reaches such a waiter within this.
constexpr long kLongestNapNs = 1000L * 1000;

KaSharedFile Refused(KaSharedOpen how, int error) {
    KaSharedFile file;
    file.how = how;
    file.error = error;
    return file;
}

KaSharedFile Checked(int fd, KaSharedOpen how) {
    struct stat st {};
    if (fstat(fd, &st) != 0) {
        const int err = errno;
        close(fd);
        return Refused(KaSharedOpen::Failed, err);
    }
    if (!S_ISREG(st.st_mode)) {
        close(fd);
        return Refused(KaSharedOpen::NotOurs, 0);
    }
    KaSharedFile file;
    file.fd = fd;
    file.how = how;
    return file;
}

long long MonotonicNs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<long long>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

}  // namespace

KaSharedFile KaOpenSharedFile(const char* path, int access, bool mayCreate) {
    const int flags = access | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK;
    for (int round = 0; round < kOpenRounds; ++round) {
        int fd = open(path, flags);
        if (fd >= 0) return Checked(fd, KaSharedOpen::Opened);
        if (errno == ELOOP || errno == EISDIR || errno == ENXIO)
            return Refused(KaSharedOpen::NotOurs, errno);
        if (errno == EACCES || errno == EPERM) {
            // A link another user made in a sticky folder is refused as
            // closed to us (fs.protected_symlinks) before O_NOFOLLOW could
            // call it a link.
            const int err = errno;
            struct stat st {};
            if (lstat(path, &st) == 0 && !S_ISREG(st.st_mode))
                return Refused(KaSharedOpen::NotOurs, err);
            return Refused(KaSharedOpen::ClosedToUs, err);
        }
        if (errno != ENOENT) return Refused(KaSharedOpen::Failed, errno);
        if (!mayCreate) return Refused(KaSharedOpen::Missing, ENOENT);
        fd = open(path, flags | O_CREAT | O_EXCL, kEveryone);
        if (fd >= 0) {
            // Made here: open to every user whatever our umask, so that
            // every user's processes find and use it.
            if (fchmod(fd, kEveryone) != 0) {
                const int err = errno;
                close(fd);
                return Refused(KaSharedOpen::Failed, err);
            }
            return Checked(fd, KaSharedOpen::Made);
        }
        if (errno != EEXIST) return Refused(KaSharedOpen::Failed, errno);
        // Made by someone else between our two opens (or a link put there):
        // open theirs.
    }
    return Refused(KaSharedOpen::Failed, EBUSY);
}

namespace {

// The signal that breaks off a blocked lock call at its deadline. Its
// handler does nothing: the call returns EINTR and the wait looks at the
// time.
int NudgeSignal() {
    return SIGRTMIN + 3;
}

void Nudged(int) {}

// Whether the nudge's handler is ours: set up on first use when nobody
// else has the signal, looked at again on every blocking wait, since a
// signal whose handler is gone would end the process or, ignored, never
// end the wait.
bool NudgeIsOurs() {
    static const bool installed = [] {
        struct sigaction now {};
        if (sigaction(NudgeSignal(), nullptr, &now) != 0) return false;
        if ((now.sa_flags & SA_SIGINFO) == 0 && now.sa_handler == Nudged) return true;
        if ((now.sa_flags & SA_SIGINFO) != 0 || now.sa_handler != SIG_DFL) return false;
        struct sigaction ours {};
        ours.sa_handler = Nudged;
        sigemptyset(&ours.sa_mask);
        ours.sa_flags = 0;  // no SA_RESTART: the blocked call must return
        return sigaction(NudgeSignal(), &ours, nullptr) == 0;
    }();
    if (!installed) return false;
    struct sigaction now {};
    return sigaction(NudgeSignal(), nullptr, &now) == 0 && (now.sa_flags & SA_SIGINFO) == 0 &&
           now.sa_handler == Nudged;
}

// A timer that sends this thread the nudge at the deadline and every
// kRenudgeNs after it (a nudge that lands just before the blocking call is
// made would otherwise be lost), with the nudge let through this thread's
// signal mask meanwhile. Once it is gone, no nudge is left pending: one the
// timer sent was delivered while the signal was let through.
class Nudge {
  public:
    explicit Nudge(const timespec& deadline) {
        if (!NudgeIsOurs()) return;
        sigset_t nudge;
        sigemptyset(&nudge);
        sigaddset(&nudge, NudgeSignal());
        if (pthread_sigmask(SIG_UNBLOCK, &nudge, &mask_) != 0) return;
        maskChanged_ = sigismember(&mask_, NudgeSignal()) == 1;
        sigevent event{};
        event.sigev_notify = SIGEV_THREAD_ID;
        event.sigev_signo = NudgeSignal();
        event._sigev_un._tid = static_cast<pid_t>(gettid());
        if (timer_create(CLOCK_MONOTONIC, &event, &timer_) != 0) return;
        itimerspec when{};
        when.it_value = deadline;
        when.it_interval.tv_nsec = kRenudgeNs;
        if (timer_settime(timer_, TIMER_ABSTIME, &when, nullptr) != 0) {
            timer_delete(timer_);
            return;
        }
        armed_ = true;
    }
    ~Nudge() {
        if (armed_) timer_delete(timer_);
        if (maskChanged_) pthread_sigmask(SIG_SETMASK, &mask_, nullptr);
    }
    Nudge(const Nudge&) = delete;
    Nudge& operator=(const Nudge&) = delete;
    bool Armed() const { return armed_; }

  private:
    static constexpr long kRenudgeNs = 1000L * 1000;
    sigset_t mask_{};
    bool maskChanged_ = false;
    timer_t timer_{};
    bool armed_ = false;
};

long long NsOf(const timespec& ts) {
    return static_cast<long long>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

bool HeldElsewhere(int err) {
    return err == EWOULDBLOCK || err == EAGAIN || err == EACCES;
}

// Calls tryOnce until it answers anything but "held elsewhere" or the
// deadline passes, napping a little longer each time up to kLongestNapNs.
// Only for when no nudge can be had: every try after the first is a
// system call made while another process holds the lock.
template <typename Try>
int PollUntil(const timespec& deadline, Try tryOnce) {
    long napNs = 50L * 1000;
    for (;;) {
        const int err = tryOnce();
        if (err == EINTR) continue;
        if (!HeldElsewhere(err)) return err;
        const long long left = NsOf(deadline) - MonotonicNs();
        if (left <= 0) return ETIMEDOUT;
        timespec nap{0, napNs < left ? napNs : static_cast<long>(left)};
        nanosleep(&nap, nullptr);
        if (napNs < kLongestNapNs) napNs *= 2;
    }
}

// Tries once (tryOnce: without blocking); when the lock is held elsewhere,
// blocks in the kernel (block: the blocking form of the same call) until it
// is had, so that a lock let go reaches this waiter at once, or until the
// deadline (null: none), when a nudge breaks the call off. 0, ETIMEDOUT,
// or the error the call gave.
template <typename Try, typename Block>
int WaitUntil(const timespec* deadline, Try tryOnce, Block block) {
    int err;
    do err = tryOnce();
    while (err == EINTR);
    if (!HeldElsewhere(err)) return err;
    if (deadline == nullptr) {
        do err = block();
        while (err == EINTR);
        return err;
    }
    if (NsOf(*deadline) <= MonotonicNs()) return ETIMEDOUT;
    Nudge nudge(*deadline);
    if (!nudge.Armed()) return PollUntil(*deadline, tryOnce);
    for (;;) {
        err = block();
        if (err != EINTR) return err;
        if (NsOf(*deadline) <= MonotonicNs()) return ETIMEDOUT;
    }
}

int FileLockCall(int fd, short type, int command) {
    struct flock lock {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = 0;
    lock.l_len = 1;
    return fcntl(fd, command, &lock) == 0 ? 0 : errno;
}

}  // namespace

int KaFlockWithin(int fd, int operation, uint32_t waitMs) {
    const timespec deadline = KaDeadlineIn(waitMs == KA_INFINITE ? 0 : waitMs);
    return WaitUntil(
        waitMs == KA_INFINITE ? nullptr : &deadline,
        [&] { return flock(fd, operation | LOCK_NB) == 0 ? 0 : errno; },
        [&] { return flock(fd, operation) == 0 ? 0 : errno; });
}

int KaFileLockUntil(int fd, const timespec* deadline) {
    return WaitUntil(
        deadline, [&] { return FileLockCall(fd, F_WRLCK, F_OFD_SETLK); },
        [&] { return FileLockCall(fd, F_WRLCK, F_OFD_SETLKW); });
}

void KaFileUnlock(int fd) {
    FileLockCall(fd, F_UNLCK, F_OFD_SETLK);
}
