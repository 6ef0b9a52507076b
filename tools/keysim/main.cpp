// keysim: plays one or more FIDO2 keys of the maker on Unix sockets, for
// the device layer's tests and for trying the program without a key.
//
//   keysim serve --dir DIR --control SOCKET [--plug NAME[:MODEL]]...
//   keysim ctl SOCKET COMMAND...      (plug, unplug, press, fault, timeout, dump, quit)
//
// Point the program at DIR with TW_KEYSIM_DIR=DIR.
#include <signal.h>

#include <cstdio>
#include <string>

#include "Control.h"
#include "Simulator.h"
#include "UnixSocket.h"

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
    std::string answer, error;
    if (!keysim::SendControlLine(argv[2], line, &answer, &error)) {
        std::fprintf(stderr, "keysim: %s\n", error.c_str());
        return 1;
    }
    std::fputs(answer.c_str(), stdout);
    return answer.compare(0, 5, "error") == 0 ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return Usage();
    std::string command = argv[1];
    if (command == "serve") return Serve(argc, argv);
    if (command == "ctl") return Ctl(argc, argv);
    return Usage();
}
