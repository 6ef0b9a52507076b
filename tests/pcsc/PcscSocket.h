// Which pcscd a test's PC/SC clients reach. libpcsclite reads
// PCSCLITE_CSOCK_NAME once, at a process's first PC/SC call, and keeps it;
// tests that each start a private pcscd (or want none) in one process
// therefore name one path for the whole process, a symbolic link in a private
// folder, and point it at the running test's pcscd socket, or at nothing.
#pragma once
#include <stdlib.h>
#include <unistd.h>

#include <cstring>
#include <string>

namespace pcsctest {

// The link's path, in a folder of this process's own that goes at exit.
// Plain storage: it is still there when the exit handler runs.
inline const char* SocketLink() {
    static char link[64] = {};
    static const bool made = [] {
        char folder[] = "/tmp/tw-pcsc-name-XXXXXX";
        if (mkdtemp(folder) == nullptr) return false;
        std::strcpy(link, folder);
        std::strcat(link, "/pcscd.comm");
        atexit([] {
            unlink(link);
            *std::strrchr(link, '/') = '\0';
            rmdir(link);
        });
        return true;
    }();
    return made ? link : "/nonexistent/pcscd.comm";
}

// From now on the process's PC/SC clients (and the programs it starts)
// reach the pcscd listening on `socket`; with an empty path, none.
inline void UsePcscd(const std::string& socket) {
    const char* link = SocketLink();
    unlink(link);
    if (!socket.empty()) (void)!symlink(socket.c_str(), link);
    setenv("PCSCLITE_CSOCK_NAME", link, 1);
}

}  // namespace pcsctest
