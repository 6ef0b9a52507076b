#include "runtime/KaPrivateFolder.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

namespace {

// The program's folder in the user's cache, when there is no runtime folder.
constexpr char kCacheFolder[] = "tokenwarden";

// Only a folder of our own that nobody else may write to keeps a name ours:
// in any other folder another user could create it first.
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

struct Place {
    std::string folder;
    bool fromCache = false;  // made on demand; its parent may be missing too
};

Place ChoosePlace() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    struct stat st {};
    if (runtime != nullptr && runtime[0] == '/' && lstat(runtime, &st) == 0 && IsPrivateFolder(st))
        return {runtime, false};
    const std::string home = HomeFolder();
    if (home.empty()) return {};
    return {home + "/.cache/" + kCacheFolder, true};
}

}  // namespace

std::string KaPrivateFolderPath() {
    return ChoosePlace().folder;
}

int KaOpenPrivateFolder() {
    const Place place = ChoosePlace();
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

int KaOpenPrivateFile(const char* name, int access) {
    const int dir = KaOpenPrivateFolder();
    if (dir < 0) return -1;
    const int fd = openat(dir, name, access | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
    close(dir);
    if (fd < 0) return -1;
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != getuid()) {
        close(fd);
        return -1;
    }
    return fd;
}
