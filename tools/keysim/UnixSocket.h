// Unix sockets for the simulator. A listening socket file left behind by a
// simulator that died is taken over; one that a live process still serves
// is not. The control client talks to the control socket the way the
// server expects: one line out, one line back, then the server closes.
#pragma once
#include <string>

namespace keysim {

// A bound, listening socket of the type (SOCK_STREAM or SOCK_SEQPACKET)
// with the flags given (SOCK_CLOEXEC, SOCK_NONBLOCK), or -1 with *error set.
int ListenUnix(const std::string& path, int type, int flags, std::string* error);

// Sends one command line to the control socket at `path` and reads its
// answer to the end, newline included. False with *error set when the path
// does not fit a socket address (a path cut to fit could name another
// simulator's socket) or nobody serves it.
bool SendControlLine(const std::string& path, const std::string& line, std::string* answer,
                     std::string* error);

// The answer's line without its newline, or "error no control socket" when
// the control socket could not be reached: for a program that drives the
// simulator and only compares answers.
std::string AskControl(const std::string& path, const std::string& line);

}  // namespace keysim
