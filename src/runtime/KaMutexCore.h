// The lock behind a mutex handle. Its state lives where no other user can
// write it: whether a thread of this process holds it, which thread and how
// often is this process's own memory, and between processes the kernel
// keeps the lock on the named file's open description (KaFileLockUntil).
// Whatever another user writes into, cuts from or puts in place of the file,
// no value of it is ever read; the worst a user with access can do is hold
// the lock, and every wait on it is as long as its caller asked.
//
// Every handle of one process to one name shares one core, so the owner
// rules hold across handles: a thread may take it again through any of them
// (recursion), and only the thread that holds it may release it. A thread
// that ends holding it lets it go, however many it holds; a process that
// dies lets go with its last descriptor. A handle used in a forked child
// stands for the child's own core of that name, never for its parent's.
#pragma once
#include <cstdint>

#include "runtime/KaResult.h"

struct KaMutexCore;
struct KaShmObject;

// The core this process has for posixName, counted once more, or null.
KaMutexCore* KaMutexCoreShare(const char* posixName);
// A new core: for posixName with `file` (an open lockOnly object, taken
// over) when the name is shared, with a null file for a lock of this
// process's own that other handles of the process to the name share, and
// unnamed for a null or empty posixName. When another thread made one for
// the name meanwhile, that one is shared, `file` is closed and *fresh
// (optional) set false.
KaResult KaMutexCoreMake(const char* posixName, KaShmObject* file, bool* fresh, KaMutexCore** out);
// False for a core a forked child inherited from its parent: the child
// must make its own for the name (the parent's holds the parent's lock).
bool KaMutexCoreIsThisProcess(const KaMutexCore* core);
// The POSIX name ("" for an unnamed core).
const char* KaMutexCoreName(const KaMutexCore* core);

KaResult KaMutexCoreWait(KaMutexCore* core, uint32_t timeoutMs);
KaResult KaMutexCoreRelease(KaMutexCore* core);
// Counts one handle less; the last one lets it go when the calling thread
// still holds it. The core and its descriptor go once it has no handle and
// nobody holds it: when another thread holds it at the last close, when
// that thread lets go (a release through a handle opened since, or its
// end); until then a new handle of the process to the name shares it.
void KaMutexCoreClose(KaMutexCore* core);
