#include "Control.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <sstream>
#include <vector>

#include "CardFront.h"
#include "TextParse.h"
#include "UnixSocket.h"

namespace keysim {
namespace {

using Words = std::vector<std::string>;

// Splits "key=value"; false without '='.
bool Setting(const std::string& word, std::string* key, std::string* value) {
    size_t eq = word.find('=');
    if (eq == std::string::npos || eq == 0) return false;
    *key = word.substr(0, eq);
    *value = word.substr(eq + 1);
    return true;
}

// One fault setting on a copy of the key's faults; false for an unknown
// fault or a bad value.
bool ApplyFault(Faults* f, const std::string& key, const std::string& value) {
    const std::map<std::string, int*> counts = {
        {"busy", &f->busy},
        {"delay", &f->delay},
        {"foreignCid", &f->foreignCid},
        {"foreignNonce", &f->foreignNonce},
        {"short", &f->shortReport},
        {"silent", &f->silent},
        {"featureErrors", &f->featureErrors},
        {"resend", &f->resend},
        {"badMark", &f->badMark},
        {"badSeq", &f->badSeq},
        {"cardShort", &f->cardShort},
    };
    auto count = counts.find(key);
    if (count != counts.end()) return ParseCount(value, 1000000, count->second);
    uint64_t v;
    if (key == "delayMs") {
        if (!ParseNumber(value, 600000, &v)) return false;
        f->delayMs = static_cast<uint32_t>(v);
        return true;
    }
    if (key == "cardChunk") {  // reply bytes before 61xx; 0: a short APDU's 256
        if (!ParseNumber(value, 256, &v)) return false;
        f->cardChunk = static_cast<int>(v);
        return true;
    }
    if (key == "forceSw") {  // the next card command answers this status word
        if (value.size() != 4 || !ParseHexNumber(value, 0xFFFF, &v)) return false;
        f->forcedSw = static_cast<uint16_t>(v);
        f->forceSw = 1;
        return true;
    }
    if (key == "nextCid") {  // 0 and FFFFFFFF are reserved: never handed out
        if (!ParseHexNumber(value, 0xFFFFFFFF, &v) || v == 0 || v == 0xFFFFFFFF) return false;
        f->nextCid = static_cast<uint32_t>(v);
        return true;
    }
    return false;
}

bool ApplyModelSettings(KeyModel* model, const Words& words, size_t from, std::string* error) {
    for (size_t i = from; i < words.size(); ++i) {
        std::string key, value;
        if (!Setting(words[i], &key, &value) || !ApplyModelSetting(model, key, value)) {
            *error = "error bad model setting " + words[i];
            return false;
        }
    }
    return true;
}

std::string Plug(Simulator& sim, const Words& w) {
    if (w.size() < 2) return "error usage: plug NAME [MODEL] [KEY=VALUE]...";
    size_t next = 2;
    std::string modelName = "fido21";
    if (w.size() > 2 && w[2].find('=') == std::string::npos) modelName = w[next++];
    KeyModel model;
    if (!ModelByName(modelName, &model)) return "error unknown model " + modelName;
    std::string error;
    if (!ApplyModelSettings(&model, w, next, &error)) return error;
    return sim.Plug(w[1], model, &error) ? "ok" : "error " + error;
}

std::string Card(Simulator& sim, const Words& w) {
    if (w.size() < 4) return "error usage: card NAME MODEL PORT [ATR] [KEY=VALUE]...";
    KeyModel model;
    if (!ModelByName(w[2], &model)) return "error unknown model " + w[2];
    uint64_t port;
    if (!ParseNumber(w[3], 65535, &port) || port == 0) return "error bad port " + w[3];
    std::vector<uint8_t> atr = DefaultCardAtr();
    size_t next = 4;
    if (w.size() > 4 && w[4].find('=') == std::string::npos) {
        if (!ParseHexBytes(w[4], &atr) || atr.size() < 2 || atr.size() > 33)
            return "error bad ATR " + w[4];
        ++next;
    }
    std::string error;
    if (!ApplyModelSettings(&model, w, next, &error)) return error;
    return sim.PlugCard(w[1], model, static_cast<uint16_t>(port), atr, &error) ? "ok"
                                                                               : "error " + error;
}

std::string Unplug(Simulator& sim, const Words& w) {
    if (w.size() != 2) return "error usage: unplug NAME";
    return sim.Unplug(w[1]) ? "ok" : "error no key " + w[1];
}

std::string Press(Simulator& sim, const Words& w) {
    if (w.size() != 2) return "error usage: press NAME";
    if (sim.Key(w[1]) == nullptr) return "error no key " + w[1];
    return sim.Press(w[1]) ? "ok" : "error nothing waits for a touch";
}

std::string Fault(Simulator& sim, const Words& w) {
    if (w.size() < 3) return "error usage: fault NAME KEY=VALUE...";
    SimKey* key = sim.Key(w[1]);
    if (key == nullptr) return "error no key " + w[1];
    std::string error;
    key->WithFaults([&](Faults& live) {
        // The whole line or nothing: settings go to a copy first.
        Faults f = live;
        for (size_t i = 2; i < w.size(); ++i) {
            std::string k, v;
            if (!Setting(w[i], &k, &v) || !ApplyFault(&f, k, v)) {
                error = "error bad fault " + w[i];
                return;
            }
        }
        live = f;
    });
    return error.empty() ? "ok" : error;
}

// timeout NAME MS and txtimeout NAME MS.
std::string Milliseconds(Simulator& sim, const Words& w,
                         void (SimKey::*set)(std::chrono::milliseconds)) {
    if (w.size() != 3) return "error usage: " + w[0] + " NAME MS";
    SimKey* key = sim.Key(w[1]);
    if (key == nullptr) return "error no key " + w[1];
    uint64_t ms;
    if (!ParseNumber(w[2], 3600000, &ms)) return "error bad time " + w[2];
    (key->*set)(std::chrono::milliseconds(ms));
    return "ok";
}

std::string TouchTimeout(Simulator& sim, const Words& w) {
    return Milliseconds(sim, w, &SimKey::SetTouchTimeout);
}

std::string TransactionTimeout(Simulator& sim, const Words& w) {
    return Milliseconds(sim, w, &SimKey::SetTransactionTimeout);
}

std::string Replug(Simulator& sim, const Words& w) {
    if (w.size() != 2) return "error usage: replug NAME";
    SimKey* key = sim.Key(w[1]);
    if (key == nullptr) return "error no key " + w[1];
    std::string error;
    return key->Replug(&error) ? "ok" : "error " + error;
}

// uptime NAME MS: the key was powered up MS ago (moves the reset window).
// resetwindow NAME MS: how long after power-up a reset is allowed.
std::string StateMilliseconds(Simulator& sim, const Words& w,
                              void (*set)(KeyState&, std::chrono::milliseconds)) {
    if (w.size() != 3) return "error usage: " + w[0] + " NAME MS";
    SimKey* key = sim.Key(w[1]);
    if (key == nullptr) return "error no key " + w[1];
    uint64_t ms;
    if (!ParseNumber(w[2], 24ULL * 3600000, &ms)) return "error bad time " + w[2];
    key->WithState([&](KeyState& s) { set(s, std::chrono::milliseconds(ms)); });
    return "ok";
}

std::string Uptime(Simulator& sim, const Words& w) {
    return StateMilliseconds(sim, w, [](KeyState& s, std::chrono::milliseconds ms) {
        s.fido.powerUp = Clock::now() - ms;
    });
}

std::string ResetWindow(Simulator& sim, const Words& w) {
    return StateMilliseconds(
        sim, w, [](KeyState& s, std::chrono::milliseconds ms) { s.fido.resetWindow = ms; });
}

std::string Dump(Simulator& sim, const Words& w) {
    if (w.size() != 1) return "error usage: dump";
    return sim.DumpJson();
}

std::string Deny(Simulator& sim, const Words& w) {  // deny NAME [on|off]
    if (w.size() < 2 || w.size() > 3) return "error usage: deny NAME [on|off]";
    SimKey* key = sim.Key(w[1]);
    if (key == nullptr) return "error no key " + w[1];
    const std::string state = w.size() == 3 ? w[2] : "on";
    if (state != "on" && state != "off") return "error bad state " + state;
    // A socket nobody may read or write is a device node the user may not
    // open; the host's back-end answers access denied for it.
    if (key->socketPath().empty() ||
        chmod(key->socketPath().c_str(), state == "on" ? 0 : 0666) != 0)
        return "error cannot change " + key->socketPath();
    return "ok";
}

struct Verb {
    const char* name;
    std::string (*run)(Simulator& sim, const Words& words);
};

const Verb kVerbs[] = {
    {"plug", Plug},
    {"card", Card},
    {"unplug", Unplug},
    {"press", Press},
    {"fault", Fault},
    {"timeout", TouchTimeout},
    {"txtimeout", TransactionTimeout},
    {"deny", Deny},
    {"replug", Replug},
    {"uptime", Uptime},
    {"resetwindow", ResetWindow},
    {"dump", Dump},
};

}  // namespace

std::string RunControlCommand(Simulator& sim, const std::string& line) {
    std::istringstream in(line);
    Words words;
    for (std::string word; in >> word;) words.push_back(word);
    if (words.empty()) return "error empty command";
    for (const Verb& verb : kVerbs)
        if (words[0] == verb.name) return verb.run(sim, words);
    return "error unknown command " + words[0];
}

bool ServeControl(Simulator& sim, const std::string& socketPath, const volatile bool* stop,
                  std::string* error) {
    int listener = ListenUnix(socketPath, SOCK_STREAM, SOCK_CLOEXEC, error);
    if (listener < 0) return false;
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
        // A client that went away must not take the simulator with it.
        (void)!send(fd, reply.data(), reply.size(), MSG_NOSIGNAL);
        close(fd);
    }
    close(listener);
    unlink(socketPath.c_str());
    return true;
}

}  // namespace keysim
