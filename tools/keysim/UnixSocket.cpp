/*
 * Wraps Unix-domain sockets: ListenUnix binds and listens on a path, taking over a leftover socket
 * file when no process answers on it, and SendControlLine and AskControl send one newline-ended
 * line to a control socket and read the answer until the server closes.
 */
#include "UnixSocket.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace keysim {
namespace {

// False when the path does not fit a socket address.
bool Address(const std::string& path, sockaddr_un* addr) {
    *addr = sockaddr_un{};
    addr->sun_family = AF_UNIX;
    // The path needs room for its terminating NUL, which memcpy copies with it.
    if (path.size() >= sizeof(addr->sun_path)) return false;
    std::memcpy(addr->sun_path, path.c_str(), path.size() + 1);
    return true;
}

// True when the path is a socket that nobody listens on any more.
bool Stale(const std::string& path, int type, const sockaddr_un& addr) {
    struct stat st {};
    // lstat does not follow links, so only a socket file itself can be judged stale.
    if (lstat(path.c_str(), &st) != 0 || !S_ISSOCK(st.st_mode)) return false;
    int probe = socket(AF_UNIX, type | SOCK_CLOEXEC, 0);
    if (probe < 0) return false;
    // Only ECONNREFUSED counts: any other failure, or a successful connect, leaves the file alone.
    const bool refused =
        connect(probe, reinterpret_cast<const sockaddr*>(&addr), sizeof(addr)) < 0 &&
        errno == ECONNREFUSED;
    close(probe);
    return refused;
}

}  // namespace

int ListenUnix(const std::string& path, int type, int flags, std::string* error) {
    sockaddr_un addr;
    if (path.empty() || !Address(path, &addr)) {
        if (error) *error = "bad socket path " + path;
        return -1;
    }
    int fd = socket(AF_UNIX, type | flags, 0);
    if (fd < 0) {
        if (error) *error = std::string("socket: ") + std::strerror(errno);
        return -1;
    }
    int rc = bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
    // A path in use is removed only when probed as stale, and bind is then tried exactly once
    // more.
    if (rc < 0 && errno == EADDRINUSE && Stale(path, type, addr)) {
        unlink(path.c_str());
        rc = bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
    }
    // errno here comes from whichever of bind or listen failed; the backlog is 16 pending
    // connections.
    if (rc < 0 || listen(fd, 16) < 0) {
        if (error) {
            *error = "cannot serve " + path + ": " +
                     (errno == EADDRINUSE ? std::string("another process serves it")
                                          : std::string(std::strerror(errno)));
        }
        close(fd);
        return -1;
    }
    return fd;
}

bool SendControlLine(const std::string& path, const std::string& line, std::string* answer,
                     std::string* error) {
    sockaddr_un addr;
    if (!Address(path, &addr)) {
        if (error) {
            *error = "control socket path longer than " +
                     std::to_string(sizeof(addr.sun_path) - 1) + " bytes: " + path;
        }
        return false;
    }
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // fd is closed only when socket succeeded and connect did not.
    if (fd < 0 || connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) {
        if (error) *error = std::string("control socket: ") + std::strerror(errno);
        if (fd >= 0) close(fd);
        return false;
    }
    const std::string request = line + '\n';
    // A server that went away must not take the client with it; its answer,
    // if any, is still read.
    (void)!send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    answer->clear();
    char buffer[4096];
    // Reads until end of file or an error, retrying a read broken by a signal; true means only
    // that the connection was made, and the answer may be empty.
    for (;;) {
        const ssize_t n = read(fd, buffer, sizeof(buffer));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        answer->append(buffer, static_cast<size_t>(n));
    }
    close(fd);
    return true;
}

std::string AskControl(const std::string& path, const std::string& line) {
    std::string answer;
    if (!SendControlLine(path, line, &answer, nullptr)) return "error no control socket";
    // Only the first line of the answer is kept; a failed connection becomes an "error ..." answer
    // text.
    return answer.substr(0, answer.find('\n'));
}

}  // namespace keysim
