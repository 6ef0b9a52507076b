// Files every local user shares by name (the shared objects in /dev/shm and
// the lock around their opening): any of those users may have put something
// else under the name first, or may hold a lock on the file for ever. Opens
// never follow a link, never block on a FIFO and take only a regular file;
// locks on such files are waited for with a bound.
//
// A wait for a lock held elsewhere blocks in the kernel, so that the lock
// reaches the waiter as soon as it is let go; a bounded wait is broken off
// at its deadline by a timer's signal to the waiting thread (a real-time
// signal this file takes for itself when nobody else has it; without it, a
// wait tries the lock again at least every millisecond).
#pragma once
#include <time.h>

#include <cstdint>

enum class KaSharedOpen {
    Opened,      // an existing regular file
    Made,        // made by this call, mode 0666 whatever the umask
    Missing,     // absent, and making it was not asked for
    NotOurs,     // a link, a FIFO or anything else but a regular file
    ClosedToUs,  // a file another user closed to us
    Failed,      // any other error (in `error`)
};

struct KaSharedFile {
    int fd = -1;
    KaSharedOpen how = KaSharedOpen::Failed;
    int error = 0;
};

// Opens path with `access` (O_RDONLY or O_RDWR), or makes it when it is
// missing and mayCreate is set. Never asks for O_CREAT on a file that may
// exist: in a sticky folder every user writes to, fs.protected_regular makes
// the kernel refuse that open when another user owns the file, even to root.
KaSharedFile KaOpenSharedFile(const char* path, int access, bool mayCreate);

// flock(fd, operation) until it succeeds or waitMs passes (KA_INFINITE:
// for ever). 0, ETIMEDOUT, or the error flock gave.
int KaFlockWithin(int fd, int operation, uint32_t waitMs);

// An exclusive lock on the file's first byte that the kernel keeps for the
// open file description (fcntl F_OFD_SETLK): it belongs to the descriptor,
// never to anything written in the file, so a user who may write the file
// can neither forge nor take it, and it goes when the description's last
// descriptor closes (a process that dies lets go). It is independent of
// flock on the same file. Waited for until it is had or the deadline, on
// CLOCK_MONOTONIC, passes (null: for ever). 0, ETIMEDOUT, or the error fcntl
// gave.
int KaFileLockUntil(int fd, const timespec* deadline);
void KaFileUnlock(int fd);
