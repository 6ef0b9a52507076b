#include "runtime/KaShmObject.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>
#include <string>

#include "runtime/KaWinError.h"

struct KaShmObject {
    std::string name;
    int fd = -1;
    void* data = nullptr;
    size_t size = 0;
};

namespace {

constexpr const char kCreateLockPath[] = "/dev/shm/ka.objects.lock";
constexpr mode_t kEveryone = 0666;
// Rounds of "open, else create" before giving up on a name that keeps
// appearing and vanishing under us.
constexpr int kOpenRounds = 64;

// Opens a file that may already exist, or creates it when it does not, and
// never asks for O_CREAT on a file that may exist: in a sticky folder that
// everyone writes to, such as /dev/shm, fs.protected_regular makes the kernel
// refuse that open when another user owns the file, even to root. A file made
// here gets mode 0666 whatever the umask, so that every user can open it.
// open(flags, mode) is open(2) or shm_open(3) with the name bound.
template <typename Open>
int OpenElseCreate(Open open, int access, bool mayCreate, bool* made) {
    *made = false;
    for (int round = 0; round < kOpenRounds; ++round) {
        int fd = open(access | O_CLOEXEC, 0);
        if (fd >= 0 || errno != ENOENT || !mayCreate) return fd;
        fd = open(access | O_CLOEXEC | O_CREAT | O_EXCL, kEveryone);
        if (fd >= 0) {
            if (fchmod(fd, kEveryone) != 0) {
                int err = errno;
                close(fd);
                errno = err;
                return -1;
            }
            *made = true;
            return fd;
        }
        if (errno != EEXIST) return -1;
        // Made by someone else between our two opens: open theirs.
    }
    errno = EBUSY;
    return -1;
}

// All opens and closes of every process run under one machine-wide file lock,
// so the test "does anybody else hold this object?" cannot race a creator.
// flock needs no write access, so the lock file is opened for reading only.
class CreateLock {
  public:
    CreateLock() {
        bool made = false;
        fd_ = OpenElseCreate(
            [](int flags, mode_t perms) { return open(kCreateLockPath, flags, perms); }, O_RDONLY,
            true, &made);
        if (fd_ < 0) return;
        while (flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
        }
    }
    ~CreateLock() {
        if (fd_ >= 0) close(fd_);
    }
    bool ok() const { return fd_ >= 0; }

  private:
    int fd_ = -1;
};

bool NobodyHolds(int fd) {
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) return false;
    return true;
}

}  // namespace

uint32_t KaShmOpen(const char* posixName, size_t size, KaShmMode mode, KaShmObject** out,
                   bool* created, KaShmInit init, void* initContext) {
    if (posixName == nullptr || out == nullptr || size == 0) return KA_ERROR_INVALID_PARAMETER;
    *out = nullptr;
    if (created != nullptr) *created = false;
    CreateLock lock;
    if (!lock.ok()) return KaErrnoToWin32(errno);

    bool made = false;
    int fd = OpenElseCreate(
        [posixName](int flags, mode_t perms) { return shm_open(posixName, flags, perms); }, O_RDWR,
        mode == KaShmMode::CreateOrOpen, &made);
    if (fd < 0) return KaErrnoToWin32(errno);

    bool fresh = NobodyHolds(fd);
    if (fresh && mode == KaShmMode::OpenExisting) {
        // Left over by processes that are gone: as good as absent.
        shm_unlink(posixName);
        close(fd);
        return KA_ERROR_FILE_NOT_FOUND;
    }
    struct stat st {};
    if (fstat(fd, &st) != 0) {
        uint32_t err = KaErrnoToWin32(errno);
        close(fd);
        return err;
    }
    size_t mapSize = size;
    if (fresh) {
        // New, or left over by processes that are gone (perhaps of another
        // user, whose file only its owner may chmod: it was made 0666
        // already). Zero the old contents and give it the wanted size.
        if (!made && (st.st_mode & 0777) != kEveryone) fchmod(fd, kEveryone);
        if (ftruncate(fd, 0) != 0 || ftruncate(fd, static_cast<off_t>(size)) != 0) {
            uint32_t err = KaErrnoToWin32(errno);
            close(fd);
            shm_unlink(posixName);
            return err;
        }
    } else if (static_cast<size_t>(st.st_size) < size) {
        // An existing object smaller than asked: map only what exists.
        mapSize = static_cast<size_t>(st.st_size);
        if (mapSize == 0) {
            close(fd);
            return KA_ERROR_INVALID_HANDLE;
        }
    } else {
        mapSize = static_cast<size_t>(st.st_size);
    }
    void* data = mmap(nullptr, mapSize, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (data == MAP_FAILED) {
        uint32_t err = KaErrnoToWin32(errno);
        close(fd);
        if (fresh) shm_unlink(posixName);
        return err;
    }
    // Hold the object shared for as long as this handle lives.
    flock(fd, LOCK_SH);
    auto* object = new (std::nothrow) KaShmObject;
    if (object == nullptr) {
        munmap(data, mapSize);
        close(fd);
        return KA_ERROR_NOT_ENOUGH_MEMORY;
    }
    object->name = posixName;
    object->fd = fd;
    object->data = data;
    object->size = mapSize;
    if (fresh && init != nullptr) {
        // Still under the create lock: nobody sees the object half made.
        uint32_t err = init(object, initContext);
        if (err != KA_ERROR_SUCCESS) {
            munmap(data, mapSize);
            close(fd);
            shm_unlink(posixName);
            delete object;
            return err;
        }
    }
    *out = object;
    if (created != nullptr) *created = fresh;
    return KA_ERROR_SUCCESS;
}

void* KaShmData(const KaShmObject* object) {
    return object != nullptr ? object->data : nullptr;
}
size_t KaShmSize(const KaShmObject* object) {
    return object != nullptr ? object->size : 0;
}

uint32_t KaShmReserve(KaShmObject* object) {
    if (object == nullptr) return KA_ERROR_INVALID_PARAMETER;
    int rc = posix_fallocate(object->fd, 0, static_cast<off_t>(object->size));
    return rc == 0 ? KA_ERROR_SUCCESS : KaErrnoToWin32(rc);
}

void KaShmClose(KaShmObject* object) {
    if (object == nullptr) return;
    CreateLock lock;
    munmap(object->data, object->size);
    flock(object->fd, LOCK_UN);
    if (lock.ok() && NobodyHolds(object->fd)) shm_unlink(object->name.c_str());
    close(object->fd);
    delete object;
}

long long KaShmFreeBytes() {
    struct statvfs vfs {};
    if (statvfs("/dev/shm", &vfs) != 0) return -1;
    return static_cast<long long>(vfs.f_bavail) * static_cast<long long>(vfs.f_frsize);
}
