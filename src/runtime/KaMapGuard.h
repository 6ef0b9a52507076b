// Mappings of shared objects that another local user may shrink under us.
// Every local user may open the machine-wide objects, so any of them can cut
// one short; touching a page past the new end then raises SIGBUS, which would
// end the process. For a guarded mapping the fault is absorbed instead:
// private zero memory replaces the whole mapping, the guard is marked faulted
// and its notice goes to stderr, once per process. The owner sees the mark
// and stops sharing the object. Every other SIGBUS goes on to the handler that was installed
// before ours (a sanitizer's, or the default action), so faults elsewhere
// still end the process as they should.
#pragma once
#include <cstddef>

// Guards [begin, begin + length), widened to whole pages; those pages must
// belong to the one mapping of the object. `notice` (static text, one line
// with its newline) is what stderr is told on the first fault. Returns the
// guard's number, or -1 when the mapping cannot be guarded (every guard in
// use, or the handler could not be installed): the caller must then not
// keep it.
int KaMapGuardAdd(void* begin, size_t length, const char* notice);
// Forgets the guard; call before the mapping is unmapped.
void KaMapGuardRemove(int guard);
// Whether the guarded mapping faulted and now holds private memory.
bool KaMapGuardFaulted(int guard);
// Writes notice (one line with its newline) to stderr unless the same text
// was said before in this process. Safe in a signal handler. True when this
// call said it.
bool KaSayOnce(const char* notice);
