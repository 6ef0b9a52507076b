#include "runtime/log/KaShmLogger.h"

#include <sched.h>

#include <chrono>
#include <new>

#include "runtime/KaLog.h"
#include "runtime/KaMapGuard.h"
#include "runtime/KaSafeStr.h"
#include "runtime/KaSystem.h"
#include "runtime/KaWinError.h"
#include "runtime/channel/KaShm.h"
#include "runtime/log/KaLogLock.h"

CKaShmLogger::CKaShmLogger(const KaLogRingParams& params) {
    KaStrCopy(sectionName_, sizeof(sectionName_), params.sectionName);
    KaStrCopy(mutexName_, sizeof(mutexName_), params.mutexName);
    capacity_ = params.capacity;
    queue_ = new (std::nothrow) CLockfreeArrayQueue;
    mutexResult_ = KaCreateMutex(nullptr, mutexName_, nullptr, &mutex_);
}

CKaShmLogger::~CKaShmLogger() {
    Close();
    if (mutex_ != nullptr) KaCloseHandle(mutex_);
    delete queue_;
}

bool CKaShmLogger::Open(bool registerAsUser) {
    if (queue_ == nullptr) return false;
    // Without its mutex (the objects lock was held past its wait, or
    // another process holds the mutex) the ring is not opened; the reason
    // is the one its making gave, or the wait's.
    KaLogLockScope lock(mutex_, lockHeldElsewhere_);
    KaResult r = mutex_ != nullptr ? lock.Result() : mutexResult_;
    if (r != KA_OK) {
        lastOpenResult_ = r;
        KA_LOG_RESULT(r);
        return false;
    }
    bool ok = true;
    if (!open_) {
        KaShm* section = nullptr;
        bool created = false;
        // Every local user may open the section, so any of them can cut it
        // short; its mapping is guarded from the moment it is made.
        r = KaShmOpen(0, sectionName_, &section, KA_LOG_RING_DAMAGED_NOTICE);
        if (r == KA_ERROR_FILE_NOT_FOUND) {
            const size_t dataSize = KaRingDataSize(capacity_);
            r = dataSize <= 0xFFFFFFFBu
                    ? KaShmCreateOrOpen(nullptr, 0, sectionName_, static_cast<uint32_t>(dataSize),
                                        &section, &created, KA_LOG_RING_DAMAGED_NOTICE)
                    : KA_E_INVALID_PARAM;
        }
        if (r != KA_OK) {
            KA_LOG_RESULT(r);
            ok = false;
        } else {
            void* data = KaShmGetData(section);
            size_t size = KaShmGetCapacity(section);
            if (data == nullptr) {
                r = KA_E_NOT_INITIALIZED;
                KA_LOG_RESULT(r);
                ok = false;
            } else if (!queue_->Attach(data, size, capacity_, !created, created) ||
                       KaShmIsDamaged(section)) {
                queue_->Detach();
                r = KA_E_INVALID_PARAM;
                ok = false;
            }
            if (!ok) {
                KaShmClose(section);
            } else {
                if (registerAsUser && queue_->AddUser()) registered_ = true;
                section_ = section;
                data_ = data;
                dataSize_ = size;
                gaveUp_.store(false);
                open_ = true;
            }
        }
    }
    lastOpenResult_ = ok ? KA_OK : r;
    return ok;
}

bool CKaShmLogger::Close() {
    if (!open_ || queue_ == nullptr || mutex_ == nullptr) return false;
    // Closed even while another process holds the mutex: only our count
    // among the ring's users, which the mutex guards, is left as it was.
    KaLogLockScope lock(mutex_, lockHeldElsewhere_);
    if (registered_ && lock.held()) queue_->ReleaseUser();
    KaShmClose(section_);
    section_ = nullptr;
    queue_->Detach();
    data_ = nullptr;
    dataSize_ = 0;
    open_ = false;
    registered_ = false;
    return true;
}

bool CKaShmLogger::IsDamaged() const {
    return gaveUp_.load() || KaShmIsDamaged(section_);
}

void CKaShmLogger::GiveUp() {
    if (gaveUp_.exchange(true)) return;
    KaSayOnce(KA_LOG_RING_SPUN_NOTICE);
}

bool CKaShmLogger::Write(const KaLogRecord& record) {
    if (!open_ || IsDamaged()) return false;
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline =
        Clock::now() + std::chrono::milliseconds(KA_RING_WRITE_BOUND_MS);
    uint32_t status = queue_->GetStatus();
    int pushed = queue_->Push(record, deadline);

    // Full. Without a reader, drop the oldest block at once; with one, wait
    // while it shows progress and drop only once it has stalled for a while.
    Clock::time_point stallStart = Clock::now();
    while (pushed == -1) {
        if (Clock::now() >= deadline) {
            pushed = 2;
            break;
        }
        if (queue_->GetUserCount() == 0) {
            queue_->Discard(KA_LOG_RING_DISCARD);
        } else {
            uint32_t now = queue_->GetStatus();
            if (now != status) {
                sched_yield();
                status = now;
                stallStart = Clock::now();
            } else if (Clock::now() - stallStart >=
                       std::chrono::milliseconds(KA_LOG_RING_READER_STALL_MS)) {
                queue_->Discard(KA_LOG_RING_DISCARD);
                queue_->ResetUsers();
                stallStart = Clock::now();
            } else {
                KaSleep(1);
            }
        }
        pushed = queue_->Push(record, deadline);
    }
    if (pushed == 1 && !IsDamaged()) {
        // Still open, yet no longer attached: the header's capacity changed
        // under us, which no writer of ours does.
        KaShmReportDamage(section_);
    } else if (pushed == 2) {
        GiveUp();
    }
    return pushed == 0 && !IsDamaged();
}
