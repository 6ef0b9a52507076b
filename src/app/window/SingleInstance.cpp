#include "app/window/SingleInstance.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

namespace {

// The name every copy of the program agrees on.
constexpr char kLockName[] = "KaFidoToolS2FGaWRvVG9vbADs.lock";
// The program's folder in the user's cache, when there is no runtime folder.
constexpr char kCacheFolder[] = "tokenwarden";

struct LockPlace {
    std::string folder;
    bool fromCache = false;  // made on demand; its parent may be missing too
};

// Only a folder of our own that nobody else may write to keeps the name
// ours: in any other folder another user could create it first.
bool IsPrivateFolder(const struct stat& st) {
    return S_ISDIR(st.st_mode) && st.st_uid == getuid() && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

std::string HomeFolder() {
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] == '/') return home;
    struct passwd entry {};
    struct passwd* found = nullptr;
    char buffer[4096];
    if (getpwuid_r(getuid(), &entry, buffer, sizeof(buffer), &found) == 0 && found != nullptr &&
        found->pw_dir != nullptr && found->pw_dir[0] == '/')
        return found->pw_dir;
    return {};
}

LockPlace ChooseLockPlace() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    struct stat st {};
    if (runtime != nullptr && runtime[0] == '/' && lstat(runtime, &st) == 0 && IsPrivateFolder(st))
        return {runtime, false};
    const std::string home = HomeFolder();
    if (home.empty()) return {};
    return {home + "/.cache/" + kCacheFolder, true};
}

// Opens the lock's folder, making the cache folder when it is missing, and
// only when it is fit to hold the lock.
int OpenLockFolder(const LockPlace& place) {
    if (place.folder.empty()) return -1;
    if (place.fromCache) {
        const std::string cache = place.folder.substr(0, place.folder.rfind('/'));
        mkdir(cache.c_str(), 0700);  // usually there already
        mkdir(place.folder.c_str(), 0700);
    }
    const int dir = open(place.folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (dir < 0) return -1;
    struct stat st {};
    if (fstat(dir, &st) != 0 || !IsPrivateFolder(st)) {
        close(dir);
        return -1;
    }
    return dir;
}

}  // namespace

SingleInstance::~SingleInstance() {
    if (m_fd >= 0) close(m_fd);
}

QString SingleInstance::LockPath() {
    const LockPlace place = ChooseLockPlace();
    if (place.folder.empty()) return {};
    return QString::fromLocal8Bit((place.folder + "/" + kLockName).c_str());
}

SingleInstance::Result SingleInstance::Acquire() {
    if (m_fd >= 0) return kOnlyCopy;
    const int dir = OpenLockFolder(ChooseLockPlace());
    if (dir < 0) return kLockFailed;
    // Never through a link, and only a file of our own.
    const int fd = openat(dir, kLockName, O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    close(dir);
    if (fd < 0) return kLockFailed;
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != getuid()) {
        close(fd);
        return kLockFailed;
    }
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int err = errno;
        close(fd);
        return err == EWOULDBLOCK ? kAlreadyRuns : kLockFailed;
    }
    m_fd = fd;
    return kOnlyCopy;
}
