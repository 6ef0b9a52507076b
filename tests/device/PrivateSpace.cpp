/*
 * Runs a test body in a forked child that has its own mount namespace with fresh tmpfs on /dev/shm
 * and /tmp. A problem text comes back through a pipe, and an empty text means success. AsUser and
 * UserLoop run actions in children that dropped to another uid. UserLoop::Start blocks until the
 * act signals it is under way, and Stop kills it. The remaining helpers make owned folders, occupy
 * a path name, and hold an exclusive lock on kObjectsLock until killed.
 */
#include "PrivateSpace.h"

#include <fcntl.h>
#include <grp.h>
#include <sched.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// The child's exit code when the namespace cannot be set up; the parent turns it into
// kNoPrivateSpace.
constexpr int kSkipExit = 77;

bool MountPrivate(const char* where) {
    // Mode 1777 makes the directory world-writable with the sticky bit, so other uids can create
    // files there but not remove each other's.
    return mount("tmpfs", where, "tmpfs", MS_NOSUID | MS_NODEV, "mode=1777") == 0;
}

}  // namespace

std::string InPrivateSpace(const std::function<std::string()>& body) {
    int report[2];
    if (pipe(report) != 0) return "no pipe";
    const pid_t pid = fork();
    if (pid < 0) return "no fork";
    if (pid == 0) {
        close(report[0]);
        // The root mount is made recursively private after unsharing, so the tmpfs mounts do not
        // propagate back to the host.
        if (unshare(CLONE_NEWNS) != 0 ||
            mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            !MountPrivate("/dev/shm") || !MountPrivate("/tmp"))
            _exit(kSkipExit);
        const std::string problem = body();
        if (!problem.empty() && write(report[1], problem.data(), problem.size()) < 0) _exit(2);
        _exit(problem.empty() ? 0 : 1);
    }
    // Closing the write end lets read see EOF once the child exits. Reading before waitpid keeps a
    // long report from blocking the child on a full pipe.
    close(report[1]);
    std::string problem;
    char buffer[512];
    ssize_t n;
    while ((n = read(report[0], buffer, sizeof(buffer))) > 0)
        problem.append(buffer, static_cast<size_t>(n));
    close(report[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (WIFEXITED(status) && WEXITSTATUS(status) == kSkipExit) return kNoPrivateSpace;
    if (!WIFEXITED(status)) return "the case's process died: " + std::to_string(status);
    if (WEXITSTATUS(status) != 0 && problem.empty()) return "the case's process failed";
    return problem;
}

bool BecomeUser(uid_t uid) {
    // Groups and gid are set before the uid, because once the uid is changed the process can no
    // longer change them. The gid is given the uid's number.
    return setgroups(0, nullptr) == 0 && setresgid(uid, uid, uid) == 0 &&
           setresuid(uid, uid, uid) == 0;
}

bool AsUser(uid_t uid, const std::function<bool()>& act) {
    const pid_t pid = fork();
    if (pid < 0) return false;
    // The && short-circuit keeps act from running if dropping to the uid failed.
    if (pid == 0) _exit(BecomeUser(uid) && act() ? 0 : 1);
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool UserLoop::Start(uid_t uid,
                     const std::function<void(const std::function<void()>& underWay)>& act) {
    int up[2];
    if (pipe(up) != 0) return false;
    pid_ = fork();
    if (pid_ < 0) return false;
    if (pid_ == 0) {
        close(up[0]);
        // The act must go on steadily while the program runs, also on a
        // machine that is busy with other work: it runs ahead of that work.
        if (setpriority(PRIO_PROCESS, 0, -10) != 0 || !BecomeUser(uid)) _exit(1);
        act([&] {
            if (write(up[1], "u", 1) != 1) _exit(1);
        });
        _exit(0);
    }
    close(up[1]);
    char c;
    // EOF without the byte means the act ended or failed before calling underWay, so the child is
    // reaped and Start fails.
    const bool underWay = read(up[0], &c, 1) == 1;
    close(up[0]);
    if (!underWay) Stop();
    return underWay;
}

void UserLoop::Stop() {
    if (pid_ <= 0) return;
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
}

bool MakeFolder(const std::string& path, uid_t uid, mode_t mode) {
    // The folder is created 0700, then handed over, and only then given its final mode.
    return mkdir(path.c_str(), 0700) == 0 && chown(path.c_str(), uid, uid) == 0 &&
           chmod(path.c_str(), mode) == 0;
}

bool MakeOwnFolders() {
    return MakeFolder(kOwnHome, kOwnUser, 0700) && MakeFolder(kOwnKeys, kOwnUser, 0700);
}

bool TakeName(Squat squat, const std::string& path) {
    switch (squat) {
        case Squat::Fifo:
            return mkfifo(path.c_str(), 0666) == 0;
        case Squat::DanglingLink:
            return symlink("/nowhere/at/all", path.c_str()) == 0;
        case Squat::ClosedFile:
            break;
    }
    // O_EXCL makes this fail when the name already exists.
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
    if (fd < 0) return false;
    close(fd);
    return true;
}

void HoldObjectsLock(const std::function<void()>& underWay) {
    const int fd = open(kObjectsLock, O_RDONLY | O_CREAT, 0666);
    // fchmod sets 0666 regardless of the umask. On any failure underWay is never called, so
    // UserLoop::Start sees EOF.
    if (fd < 0 || fchmod(fd, 0666) != 0 || flock(fd, LOCK_EX) != 0) return;
    underWay();
    for (;;) pause();
}
