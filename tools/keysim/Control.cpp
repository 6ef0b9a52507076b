#include "Control.h"

#include "CardFront.h"
#include "KeyVerbs.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <sstream>
#include <vector>

namespace keysim {

std::string RunControlCommand(Simulator& sim, const std::string& line) {
    std::istringstream in(line);
    std::string verb, name;
    in >> verb;
    if (verb == "dump") return sim.DumpJson();
    in >> name;
    if (verb == "plug") {
        std::string modelName = "fido21";
        in >> modelName;
        KeyModel model;
        if (!ModelByName(modelName, &model)) return "error unknown model " + modelName;
        for (std::string setting; in >> setting;) {
            size_t eq = setting.find('=');
            if (eq == std::string::npos ||
                !ApplyModelSetting(&model, setting.substr(0, eq), setting.substr(eq + 1)))
                return "error bad model setting " + setting;
        }
        std::string error;
        return sim.Plug(name, model, &error) ? "ok" : "error " + error;
    }
    if (verb == "card") {  // card NAME MODEL PORT [ATR-HEX]
        std::string modelName, atrHex;
        long port = 0;
        in >> modelName >> port;
        KeyModel model;
        if (!ModelByName(modelName, &model)) return "error unknown model " + modelName;
        for (std::string word; in >> word;) {  // the ATR, and model settings KEY=VALUE
            size_t eq = word.find('=');
            if (eq == std::string::npos)
                atrHex = word;
            else if (!ApplyModelSetting(&model, word.substr(0, eq), word.substr(eq + 1)))
                return "error bad model setting " + word;
        }
        if (port <= 0 || port > 65535) return "error bad port";
        std::vector<uint8_t> atr = DefaultCardAtr();
        if (!atrHex.empty()) {
            atr.clear();
            for (size_t i = 0; i + 1 < atrHex.size(); i += 2)
                atr.push_back(
                    static_cast<uint8_t>(std::strtoul(atrHex.substr(i, 2).c_str(), nullptr, 16)));
        }
        std::string error;
        return sim.PlugCard(name, model, static_cast<uint16_t>(port), atr, &error)
                   ? "ok"
                   : "error " + error;
    }
    if (verb == "unplug") return sim.Unplug(name) ? "ok" : "error no key " + name;
    if (verb == "press") return sim.Press(name) ? "ok" : "error nothing waits for a touch";
    if (verb == "replug") {
        std::string error;
        return sim.Replug(name, &error) ? "ok" : "error " + error;
    }
    SimKey* key = sim.Key(name);
    if (key == nullptr) return "error no key " + name;
    if (verb == "deny") {  // deny NAME [off]: opening the key's interface is refused
        std::string state = "on";
        in >> state;
        if (state != "on" && state != "off") return "error bad state " + state;
        // A socket nobody may read or write is a device node the user may not
        // open; the host's back-end answers access denied for it.
        if (key->socketPath().empty() ||
            chmod(key->socketPath().c_str(), state == "on" ? 0 : 0666) != 0)
            return "error cannot change " + key->socketPath();
        return "ok";
    }
    if (verb == "timeout") {
        long ms = -1;
        in >> ms;
        if (ms < 0) return "error bad time";
        key->SetTouchTimeout(std::chrono::milliseconds(ms));
        return "ok";
    }
    if (verb == "fault") {
        std::string setting;
        std::string error;
        key->WithFaults([&](Faults& f) {
            while (in >> setting) {
                size_t eq = setting.find('=');
                if (eq == std::string::npos) {
                    error = "bad setting " + setting;
                    return;
                }
                std::string k = setting.substr(0, eq);
                std::string v = setting.substr(eq + 1);
                long n = std::strtol(v.c_str(), nullptr, 0);
                if (k == "busy")
                    f.busy = static_cast<int>(n);
                else if (k == "delay")
                    f.delay = static_cast<int>(n);
                else if (k == "delayMs")
                    f.delayMs = static_cast<uint32_t>(n);
                else if (k == "foreignCid")
                    f.foreignCid = static_cast<int>(n);
                else if (k == "foreignNonce")
                    f.foreignNonce = static_cast<int>(n);
                else if (k == "short")
                    f.shortReport = static_cast<int>(n);
                else if (k == "silent")
                    f.silent = static_cast<int>(n);
                else if (k == "nextCid")
                    f.nextCid = static_cast<uint32_t>(std::strtoul(v.c_str(), nullptr, 16));
                else
                    error = "unknown fault " + k;
            }
        });
        return error.empty() ? "ok" : "error " + error;
    }
    std::string reply;
    if (RunKeyVerb(*key, verb, in, &reply)) return reply;
    return "error unknown command " + verb;
}

bool ServeControl(Simulator& sim, const std::string& socketPath, const volatile bool* stop,
                  std::string* error) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    if (socketPath.size() >= sizeof(addr.sun_path)) {
        *error = "control socket path too long";
        return false;
    }
    std::memcpy(addr.sun_path, socketPath.c_str(), socketPath.size() + 1);
    unlink(socketPath.c_str());
    int listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener < 0 || bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) < 0 ||
        listen(listener, 8) < 0) {
        *error = std::string("cannot serve control socket: ") + std::strerror(errno);
        if (listener >= 0) close(listener);
        return false;
    }
    bool quit = false;
    while (!quit && !*stop) {
        pollfd p{listener, POLLIN, 0};
        if (poll(&p, 1, 200) <= 0) continue;
        int fd = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        // One command per connection: read to the newline.
        std::string line;
        char c;
        while (line.size() < 4096 && read(fd, &c, 1) == 1 && c != '\n') line += c;
        std::string reply;
        if (line == "quit") {
            quit = true;
            reply = "ok";
        } else {
            reply = RunControlCommand(sim, line);
        }
        reply += '\n';
        (void)!write(fd, reply.data(), reply.size());
        close(fd);
    }
    close(listener);
    unlink(socketPath.c_str());
    return true;
}

}  // namespace keysim
