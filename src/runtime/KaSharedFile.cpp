#include "runtime/KaSharedFile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>

#include "runtime/KaResult.h"

namespace {

constexpr mode_t kEveryone = 0666;
// Rounds of "open, else create" before giving up on a name that keeps
// appearing and vanishing under us.
constexpr int kOpenRounds = 64;
// The longest nap between two tries of a lock: short, since the lock is
// normally held for microseconds.
constexpr long kLongestNapNs = 20L * 1000 * 1000;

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

// Calls tryOnce until it answers anything but EWOULDBLOCK (or EAGAIN,
// EACCES: a record lock held elsewhere), napping a little longer each time,
// or until waitMs passes.
template <typename Try>
int RetryWithin(uint32_t waitMs, Try tryOnce) {
    const bool endless = waitMs == KA_INFINITE;
    const long long deadline = MonotonicNs() + static_cast<long long>(waitMs) * 1000000LL;
    long napNs = 100L * 1000;
    for (;;) {
        const int err = tryOnce();
        if (err == EINTR) continue;
        if (err != EWOULDBLOCK && err != EAGAIN && err != EACCES) return err;
        long long left = endless ? kLongestNapNs : deadline - MonotonicNs();
        if (left <= 0) return ETIMEDOUT;
        timespec nap{0, napNs < left ? napNs : static_cast<long>(left)};
        nanosleep(&nap, nullptr);
        if (napNs < kLongestNapNs) napNs *= 2;
    }
}

int FileLockCall(int fd, short type) {
    struct flock lock {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = 0;
    lock.l_len = 1;
    return fcntl(fd, F_OFD_SETLK, &lock) == 0 ? 0 : errno;
}

}  // namespace

int KaFlockWithin(int fd, int operation, uint32_t waitMs) {
    return RetryWithin(waitMs, [&] { return flock(fd, operation | LOCK_NB) == 0 ? 0 : errno; });
}

int KaFileLockWithin(int fd, uint32_t waitMs) {
    return RetryWithin(waitMs, [&] { return FileLockCall(fd, F_WRLCK); });
}

void KaFileUnlock(int fd) {
    FileLockCall(fd, F_UNLCK);
}
