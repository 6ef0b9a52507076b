// Listening Unix sockets for the simulator. A socket file left behind by a
// simulator that died is taken over; one that a live process still serves
// is not.
#pragma once
#include <string>

namespace keysim {

// A bound, listening socket of the type (SOCK_STREAM or SOCK_SEQPACKET)
// with the flags given (SOCK_CLOEXEC, SOCK_NONBLOCK), or -1 with *error set.
int ListenUnix(const std::string& path, int type, int flags, std::string* error);

}  // namespace keysim
