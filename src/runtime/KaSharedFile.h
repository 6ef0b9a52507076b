// Files every local user shares by name (the shared objects in /dev/shm and
// the lock around their opening): any of those users may have put something
// else under the name first, or may hold a lock on the file for ever. Opens
// never follow a link, never block on a FIFO and take only a regular file;
// locks on such files are waited for with a bound.
#pragma once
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

// flock(fd, operation | LOCK_NB) tried until it succeeds or waitMs passes.
// 0, ETIMEDOUT, or the error flock gave.
int KaFlockWithin(int fd, int operation, uint32_t waitMs);

// An exclusive lock on the file's first byte that the kernel keeps for the
// open file description (fcntl F_OFD_SETLK): it belongs to the descriptor,
// never to anything written in the file, so a user who may write the file
// can neither forge nor take it, and it goes when the description's last
// descriptor closes (a process that dies lets go). It is independent of
// flock on the same file. Tried until it is had or waitMs passes
// (KA_INFINITE: tried for ever). 0, ETIMEDOUT, or the error fcntl gave.
int KaFileLockWithin(int fd, uint32_t waitMs);
void KaFileUnlock(int fd);
