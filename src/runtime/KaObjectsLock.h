// The lock every process takes around each open and close of a shared
// object, so that the test "does anybody else hold this object?" cannot race
// its creator. It is one file every local user may open,
// /dev/shm/ka.objects.lock, and so one that another user may hold or put
// something else in the place of: it is waited for at most
// KA_OBJECTS_LOCK_WAIT_MS, and when its name holds a link, a FIFO or a file
// closed to us, this user's processes lock in a folder only this user writes
// to instead (said once). That fallback serialises only this user's own
// processes.
#pragma once
#include <cstdint>

#include "runtime/KaResult.h"

constexpr const char KA_OBJECTS_LOCK_PATH[] = "/dev/shm/ka.objects.lock";
constexpr const char KA_OBJECTS_LOCK_NAME[] = "ka.objects.lock";
// Nobody holds the lock for longer than an open or a close takes (a fresh
// log ring's room is reserved under it); past this, someone is holding it
// on purpose.
constexpr uint32_t KA_OBJECTS_LOCK_WAIT_MS = 3000;
// Said once when the wait runs out.
constexpr const char KA_OBJECTS_LOCK_HELD_NOTICE[] =
    "Another process has held the shared objects lock /dev/shm/ka.objects.lock for more than "
    "3 s; until it lets go, keys and the log ring cannot be opened.\n";

class KaObjectsLock {
  public:
    KaObjectsLock();
    ~KaObjectsLock();
    KaObjectsLock(const KaObjectsLock&) = delete;
    KaObjectsLock& operator=(const KaObjectsLock&) = delete;

    // KA_OK when held (or when this user has no lock anywhere and goes on
    // without one), KA_E_TIMEOUT when its wait ran out, else a system error.
    KaResult Result() const { return result_; }

  private:
    int fd_ = -1;
    KaResult result_ = KA_OK;
};
