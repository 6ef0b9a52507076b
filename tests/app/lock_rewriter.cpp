// Another process that keeps rewriting named locks' files, as another local
// user could: the lock of every simulated key in a folder and the locks
// named on the command line, each in turn cut to nothing, extended to a
// megabyte and overwritten byte by byte with changing values, until it is
// stopped (or its parent ends). It only ever opens files that exist, never
// through a link.
//   tw_lock_rewriter KEYS-DIR [FULL-MUTEX-NAME ...]
// With --take it keeps taking the locks of the keys in the folder instead,
// holding them HOLD-MS and leaving them free FREE-MS, as another program that
// keeps using the keys does.
//   tw_lock_rewriter --take HOLD-MS FREE-MS KEYS-DIR
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "device/Driver.h"
#include "device/hid/HidPath.h"
#include "device/hid/SimDevice.h"
#include "runtime/KaObjectNames.h"

namespace {

std::string LockFile(const std::string& fullName) {
    char posix[256] = {};
    KaPosixObjectName(fullName.c_str(), "mtx", posix, sizeof(posix));
    return std::string("/dev/shm") + posix;
}

// The full lock names of the keys in the folder now.
std::vector<std::string> KeyLockNames(const std::string& dir) {
    std::vector<std::string> names;
    DIR* folder = opendir(dir.c_str());
    if (folder == nullptr) return names;
    while (dirent* entry = readdir(folder)) {
        uint16_t vid = 0, pid = 0;
        uint8_t iface = 0;
        if (!hid::ParseSimSocketName(entry->d_name, &vid, &pid, &iface)) continue;
        const std::string path =
            hid::HidBuildPath(vid, pid, iface, "sim:" + dir + "/" + entry->d_name);
        names.push_back(Driver::LockName(path.c_str()));
    }
    closedir(folder);
    return names;
}

// The lock files of the keys in the folder now, and of the named locks.
std::vector<std::string> LockFiles(const std::string& dir, const std::vector<std::string>& named) {
    std::vector<std::string> files;
    for (const std::string& name : named) files.push_back(LockFile(name));
    for (const std::string& name : KeyLockNames(dir)) files.push_back(LockFile(name));
    return files;
}

// Holds every key's lock for holdMs, then leaves them free for freeMs, over
// and over.
[[noreturn]] void TakeInTurn(const std::string& dir, useconds_t holdMs, useconds_t freeMs) {
    std::map<std::string, KaHandle> locks;
    for (;;) {
        std::vector<KaHandle> held;
        for (const std::string& name : KeyLockNames(dir)) {
            KaHandle& lock = locks[name];
            if (lock == nullptr && KaCreateMutexByFullName(name.c_str(), nullptr, &lock) != 0)
                lock = nullptr;
            if (lock != nullptr && KaWaitObject(lock, KA_INFINITE) == 0) held.push_back(lock);
        }
        usleep(holdMs * 1000);
        for (KaHandle lock : held) KaReleaseMutex(lock);
        usleep(freeMs * 1000);
    }
}

void Rewrite(const std::string& file, uint32_t round) {
    const int fd = open(file.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return;
    switch (round % 3) {
        case 0:
            (void)!ftruncate(fd, 0);
            break;
        case 1:
            (void)!ftruncate(fd, 1 << 20);
            break;
        default:
            for (off_t at = 0; at < 256; ++at) {
                const uint8_t byte = static_cast<uint8_t>(round * 31 + at);
                (void)!pwrite(fd, &byte, 1, at);
            }
    }
    close(fd);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    // Never outlives the test that started it, however that test ends.
    const pid_t parent = getppid();
    if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || getppid() != parent) return 3;
    if (std::strcmp(argv[1], "--take") == 0) {
        if (argc != 5) return 2;
        TakeInTurn(argv[4], static_cast<useconds_t>(std::atoi(argv[2])),
                   static_cast<useconds_t>(std::atoi(argv[3])));
    }
    const std::string dir = argv[1];
    const std::vector<std::string> named(argv + 2, argv + argc);
    for (uint32_t round = 0;; ++round) {
        for (const std::string& file : LockFiles(dir, named)) Rewrite(file, round);
        usleep(500);
    }
}
