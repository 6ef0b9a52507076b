// keysim: plays one or more FIDO2 keys of the maker on Unix sockets, for
// the device layer's tests and for trying the program without a key.
//
//   keysim serve --dir DIR --control SOCKET [--plug NAME[:MODEL]]...
//   keysim ctl SOCKET COMMAND...      (plug, unplug, press, fault, timeout, dump, quit)
//
// Point the program at DIR with TW_KEYSIM_DIR=DIR.
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "Control.h"
#include "Simulator.h"

namespace {

volatile bool g_stop = false;

void OnSignal(int) {
    g_stop = true;
}

int Usage() {
    std::fprintf(stderr,
                 "usage: keysim serve --dir DIR --control SOCKET [--plug NAME[:MODEL]]...\n"
                 "       keysim ctl SOCKET COMMAND...\n");
    return 2;
}

int Serve(int argc, char** argv) {
    std::string dir, control;
    std::vector<std::string> plugs;
    for (int i = 2; i < argc; ++i) {
        std::string arg = argv[i];
        if (i + 1 >= argc) return Usage();
        if (arg == "--dir")
            dir = argv[++i];
        else if (arg == "--control")
            control = argv[++i];
        else if (arg == "--plug")
            plugs.push_back(argv[++i]);
        else
            return Usage();
    }
    if (dir.empty() || control.empty()) return Usage();
    signal(SIGTERM, OnSignal);
    signal(SIGINT, OnSignal);
    // Clients that hang up early get EPIPE, not a dead simulator.
    signal(SIGPIPE, SIG_IGN);
    keysim::Simulator sim(dir);
    for (const auto& plug : plugs) {
        size_t colon = plug.find(':');
        std::string line = "plug " + plug.substr(0, colon) +
                           (colon == std::string::npos ? "" : " " + plug.substr(colon + 1));
        std::string reply = keysim::RunControlCommand(sim, line);
        if (reply != "ok") {
            std::fprintf(stderr, "keysim: %s\n", reply.c_str());
            return 1;
        }
    }
    std::string error;
    if (!keysim::ServeControl(sim, control, &g_stop, &error)) {
        std::fprintf(stderr, "keysim: %s\n", error.c_str());
        return 1;
    }
    return 0;
}

int Ctl(int argc, char** argv) {
    if (argc < 4) return Usage();
    std::string line;
    for (int i = 3; i < argc; ++i) line += (i > 3 ? " " : "") + std::string(argv[i]);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // A path cut to fit could name another simulator's socket.
    if (std::strlen(argv[2]) >= sizeof(addr.sun_path)) {
        std::fprintf(stderr, "keysim: control socket path longer than %zu bytes: %s\n",
                     sizeof(addr.sun_path) - 1, argv[2]);
        return 1;
    }
    std::memcpy(addr.sun_path, argv[2], std::strlen(argv[2]) + 1);
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0 || connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) < 0) {
        std::perror("keysim: control socket");
        return 1;
    }
    line += '\n';
    (void)!write(fd, line.data(), line.size());
    std::string reply;
    char buf[4096];
    ssize_t n;
    while ((n = read(fd, buf, sizeof(buf))) > 0) reply.append(buf, static_cast<size_t>(n));
    close(fd);
    std::fputs(reply.c_str(), stdout);
    return reply.compare(0, 5, "error") == 0 ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return Usage();
    std::string command = argv[1];
    if (command == "serve") return Serve(argc, argv);
    if (command == "ctl") return Ctl(argc, argv);
    return Usage();
}
