#include "UnixSocket.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace keysim {
namespace {

bool Address(const std::string& path, sockaddr_un* addr) {
    *addr = sockaddr_un{};
    addr->sun_family = AF_UNIX;
    if (path.empty() || path.size() >= sizeof(addr->sun_path)) return false;
    std::memcpy(addr->sun_path, path.c_str(), path.size() + 1);
    return true;
}

// True when the path is a socket that nobody listens on any more.
bool Stale(const std::string& path, int type, const sockaddr_un& addr) {
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0 || !S_ISSOCK(st.st_mode)) return false;
    int probe = socket(AF_UNIX, type | SOCK_CLOEXEC, 0);
    if (probe < 0) return false;
    const bool refused =
        connect(probe, reinterpret_cast<const sockaddr*>(&addr), sizeof(addr)) < 0 &&
        errno == ECONNREFUSED;
    close(probe);
    return refused;
}

}  // namespace

int ListenUnix(const std::string& path, int type, int flags, std::string* error) {
    sockaddr_un addr;
    if (!Address(path, &addr)) {
        if (error) *error = "bad socket path " + path;
        return -1;
    }
    int fd = socket(AF_UNIX, type | flags, 0);
    if (fd < 0) {
        if (error) *error = std::string("socket: ") + std::strerror(errno);
        return -1;
    }
    int rc = bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
    if (rc < 0 && errno == EADDRINUSE && Stale(path, type, addr)) {
        unlink(path.c_str());
        rc = bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
    }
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

}  // namespace keysim
