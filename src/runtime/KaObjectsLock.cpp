#include "runtime/KaObjectsLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <string>

#include "runtime/KaLog.h"
#include "runtime/KaMapGuard.h"
#include "runtime/KaPrivateFolder.h"
#include "runtime/KaSharedFile.h"
#include "runtime/KaWinError.h"

namespace {

// Once a wait has run out, the next ones wait only this long until the lock
// is had again: a process that opens several objects in a row is not held
// up for the full wait at each.
constexpr uint32_t kWaitAfterTimeOutMs = 100;

std::atomic<bool> g_heldTooLong{false};
std::atomic<bool> g_saidFallback{false};

void SayFallback(const std::string& folder) {
    if (g_saidFallback.exchange(true)) return;
    const std::string where =
        folder.empty() ? "no folder of this user's own, so they go on without that lock" : folder;
    std::fprintf(stderr,
                 "The shared objects lock %s is taken by something this process may not use "
                 "(a link, a FIFO or another user's closed file); this user's processes lock "
                 "shared objects in %s instead.\n",
                 KA_OBJECTS_LOCK_PATH, where.c_str());
    KA_LOG(LOG_LEVEL_ERROR, "Shared objects lock %s refused, this user locks in %s",
           KA_OBJECTS_LOCK_PATH, where.c_str());
}

// The lock file this process uses: the shared one, or this user's own when
// the shared name is taken. -1 with *result set when neither can be had;
// -1 with KA_OK when this user has no folder of its own either.
int OpenLockFile(KaResult* result) {
    *result = KA_OK;
    // flock needs no write access: the file is opened for reading only.
    const KaSharedFile shared = KaOpenSharedFile(KA_OBJECTS_LOCK_PATH, O_RDONLY, true);
    if (shared.how == KaSharedOpen::Opened || shared.how == KaSharedOpen::Made) return shared.fd;
    if (shared.how != KaSharedOpen::NotOurs && shared.how != KaSharedOpen::ClosedToUs) {
        *result = KaErrnoToWin32(shared.error);
        return -1;
    }
    const int own = KaOpenPrivateFile(KA_OBJECTS_LOCK_NAME, O_RDONLY);
    SayFallback(own >= 0 ? KaPrivateFolderPath() : std::string());
    return own;
}

}  // namespace

KaObjectsLock::KaObjectsLock() {
    fd_ = OpenLockFile(&result_);
    if (fd_ < 0) return;
    const bool afterTimeOut = g_heldTooLong.load();
    const int err =
        KaFlockWithin(fd_, LOCK_EX, afterTimeOut ? kWaitAfterTimeOutMs : KA_OBJECTS_LOCK_WAIT_MS);
    if (err == 0) {
        g_heldTooLong.store(false);
        return;
    }
    close(fd_);
    fd_ = -1;
    if (err != ETIMEDOUT) {
        result_ = KaErrnoToWin32(err);
        return;
    }
    result_ = KA_E_TIMEOUT;
    if (!g_heldTooLong.exchange(true)) {
        KaSayOnce(KA_OBJECTS_LOCK_HELD_NOTICE);
        KA_LOG(LOG_LEVEL_ERROR, "Shared objects lock %s held by another process, u4Result = %08X",
               KA_OBJECTS_LOCK_PATH, static_cast<unsigned>(result_));
    }
}

KaObjectsLock::~KaObjectsLock() {
    if (fd_ >= 0) close(fd_);
}
