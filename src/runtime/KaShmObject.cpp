#include "runtime/KaShmObject.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <new>
#include <string>

#include "runtime/KaLog.h"
#include "runtime/KaMapGuard.h"
#include "runtime/KaObjectsLock.h"
#include "runtime/KaSharedFile.h"
#include "runtime/KaWinError.h"

struct KaShmObject {
    std::string name;
    std::string path;
    int fd = -1;
    void* data = nullptr;
    size_t size = 0;
    int guard = -1;
    const char* notice = nullptr;
    std::atomic<bool> overwritten{false};
    std::atomic<bool> logged{false};
};

namespace {

constexpr const char kShmFolder[] = "/dev/shm";
constexpr mode_t kEveryone = 0666;

bool NobodyHolds(int fd) {
    return flock(fd, LOCK_EX | LOCK_NB) == 0;
}

uint32_t OpenError(const KaSharedFile& file) {
    switch (file.how) {
        case KaSharedOpen::Missing:
            return KA_ERROR_FILE_NOT_FOUND;
        case KaSharedOpen::NotOurs:
            return KA_ERROR_INVALID_HANDLE;
        case KaSharedOpen::ClosedToUs:
            return KA_ERROR_ACCESS_DENIED;
        default:
            return KaErrnoToWin32(file.error);
    }
}

// Leaves out the notice's newline: the log adds its own line.
void LogNotice(const char* notice, const char* name) {
    const size_t length = notice != nullptr ? std::strlen(notice) : 0;
    const int shown =
        static_cast<int>(length > 0 && notice[length - 1] == '\n' ? length - 1 : length);
    KA_LOG(LOG_LEVEL_ERROR, "%.*s (%s)", shown, notice != nullptr ? notice : "", name);
}

// Whether path still names the file open on fd: another user may have put
// a file of theirs in its place, which is not ours to remove.
bool StillNamed(int fd, const std::string& path) {
    struct stat open {
    }, named{};
    return fstat(fd, &open) == 0 && lstat(path.c_str(), &named) == 0 &&
           open.st_dev == named.st_dev && open.st_ino == named.st_ino;
}

void Discard(KaShmObject* object, bool unlinkName) {
    KaMapGuardRemove(object->guard);
    if (object->data != nullptr) munmap(object->data, object->size);
    if (unlinkName && StillNamed(object->fd, object->path)) unlink(object->path.c_str());
    if (object->fd >= 0) close(object->fd);
    delete object;
}

// Holds the object shared for as long as the handle lives. A process that
// made it holds it exclusively until it is filled in; another user may hold
// it exclusively for ever, so the wait is bounded.
uint32_t HoldShared(KaShmObject* object, bool fresh, KaShmObject** out, bool* created) {
    const int locked = KaFlockWithin(object->fd, LOCK_SH, KA_OBJECTS_LOCK_WAIT_MS);
    if (locked != 0) {
        Discard(object, false);
        return locked == ETIMEDOUT ? KA_E_TIMEOUT : KaErrnoToWin32(locked);
    }
    *out = object;
    if (created != nullptr) *created = fresh;
    return KA_ERROR_SUCCESS;
}

uint32_t OpenObject(const char* posixName, KaShmMode mode, const KaShmSpec& spec, KaShmObject** out,
                    bool* created) {
    if (posixName == nullptr || out == nullptr || (spec.size == 0) != spec.lockOnly)
        return KA_ERROR_INVALID_PARAMETER;
    *out = nullptr;
    if (created != nullptr) *created = false;
    KaObjectsLock lock;
    if (lock.Result() != KA_OK) return lock.Result();

    auto* object = new (std::nothrow) KaShmObject;
    if (object == nullptr) return KA_ERROR_NOT_ENOUGH_MEMORY;
    object->name = posixName;
    object->path = std::string(kShmFolder) + posixName;
    object->notice = spec.damageNotice;
    const KaSharedFile file =
        KaOpenSharedFile(object->path.c_str(), O_RDWR, mode == KaShmMode::CreateOrOpen);
    if (file.fd < 0) {
        delete object;
        return OpenError(file);
    }
    object->fd = file.fd;

    const bool fresh = NobodyHolds(object->fd);
    if (fresh && mode == KaShmMode::OpenExisting) {
        // Left over by processes that are gone: as good as absent.
        Discard(object, true);
        return KA_ERROR_FILE_NOT_FOUND;
    }
    struct stat st {};
    if (fstat(object->fd, &st) != 0) {
        const uint32_t err = KaErrnoToWin32(errno);
        Discard(object, false);
        return err;
    }
    size_t mapSize = spec.size;
    if (spec.lockOnly) {
        if (fresh && file.how != KaSharedOpen::Made && (st.st_mode & 0777) != kEveryone)
            fchmod(object->fd, kEveryone);
        return HoldShared(object, fresh, out, created);
    }
    if (fresh) {
        // New, or left over by processes that are gone (perhaps of another
        // user, whose file only its owner may chmod: it was made 0666
        // already). Zero the old contents and give it the wanted size.
        if (file.how != KaSharedOpen::Made && (st.st_mode & 0777) != kEveryone)
            fchmod(object->fd, kEveryone);
        if (ftruncate(object->fd, 0) != 0 ||
            ftruncate(object->fd, static_cast<off_t>(spec.size)) != 0) {
            const uint32_t err = KaErrnoToWin32(errno);
            Discard(object, true);
            return err;
        }
    } else if (static_cast<size_t>(st.st_size) < spec.size || spec.wholeObject) {
        // An existing object smaller than asked: map only what exists (the
        // caller checks it holds enough).
        mapSize = static_cast<size_t>(st.st_size);
        if (mapSize == 0) {
            Discard(object, false);
            return KA_ERROR_INVALID_HANDLE;
        }
    }
    void* data = mmap(nullptr, mapSize, PROT_READ | PROT_WRITE, MAP_SHARED, object->fd, 0);
    if (data == MAP_FAILED) {
        const uint32_t err = KaErrnoToWin32(errno);
        Discard(object, fresh);
        return err;
    }
    object->data = data;
    object->size = mapSize;
    // Guarded before anyone reads a byte of it: the file may be cut short
    // at any moment from now on.
    object->guard = KaMapGuardAdd(data, mapSize, spec.damageNotice);
    if (object->guard < 0) {
        Discard(object, fresh);
        return KA_ERROR_NOT_ENOUGH_MEMORY;
    }
    if (fresh && spec.init != nullptr) {
        // Still under the objects lock and holding the object exclusively:
        // nobody sees it half made.
        const uint32_t err = spec.init(object, spec.initContext);
        if (err != KA_ERROR_SUCCESS) {
            Discard(object, true);
            return err;
        }
    }
    return HoldShared(object, fresh, out, created);
}

}  // namespace

uint32_t KaShmOpen(const char* posixName, KaShmMode mode, const KaShmSpec& spec, KaShmObject** out,
                   bool* created) {
    const uint32_t result = OpenObject(posixName, mode, spec, out, created);
    if (KaShmNameUnusable(result)) KaShmReportUnusable(posixName, spec.damageNotice, result);
    return result;
}

bool KaShmNameUnusable(uint32_t error) {
    return error == KA_ERROR_INVALID_HANDLE || error == KA_ERROR_ACCESS_DENIED;
}

void* KaShmData(const KaShmObject* object) {
    return object != nullptr ? object->data : nullptr;
}
size_t KaShmSize(const KaShmObject* object) {
    return object != nullptr ? object->size : 0;
}
int KaShmFd(const KaShmObject* object) {
    return object != nullptr ? object->fd : -1;
}

uint32_t KaShmReserve(KaShmObject* object) {
    if (object == nullptr) return KA_ERROR_INVALID_PARAMETER;
    int rc = posix_fallocate(object->fd, 0, static_cast<off_t>(object->size));
    return rc == 0 ? KA_ERROR_SUCCESS : KaErrnoToWin32(rc);
}

bool KaShmObjectDamaged(KaShmObject* object) {
    if (object == nullptr) return false;
    const bool damaged = object->overwritten.load() || KaMapGuardFaulted(object->guard);
    if (damaged && !object->logged.exchange(true)) LogNotice(object->notice, object->name.c_str());
    return damaged;
}

void KaShmObjectReportDamage(KaShmObject* object) {
    if (object == nullptr) return;
    object->overwritten.store(true);
    KaSayOnce(object->notice);
    KaShmObjectDamaged(object);
}

void KaShmReportUnusable(const char* posixName, const char* notice, uint32_t error) {
    KaSayOnce(notice);
    LogNotice(notice, posixName);
    KA_LOG_RESULT(error);
}

void KaShmClose(KaShmObject* object) {
    if (object == nullptr) return;
    KaObjectsLock lock;
    KaMapGuardRemove(object->guard);
    object->guard = -1;
    if (object->data != nullptr) munmap(object->data, object->size);
    object->data = nullptr;
    flock(object->fd, LOCK_UN);
    // Without the objects lock the name stays: the next opener that finds
    // nobody holding it makes it anew.
    const bool last = lock.Result() == KA_OK && NobodyHolds(object->fd);
    Discard(object, last);
}

long long KaShmFreeBytes() {
    struct statvfs vfs {};
    if (statvfs(kShmFolder, &vfs) != 0) return -1;
    return static_cast<long long>(vfs.f_bavail) * static_cast<long long>(vfs.f_frsize);
}
