/*
 * Turns one control line into one answer: RunControlCommand splits the line into words, finds the
 * first word in kVerbs and passes every word to that verb's handler. Each handler checks its word
 * count, looks up the named key in the Simulator and parses all its KEY=VALUE words before it
 * changes anything, so a bad word leaves the key as it was. Faults and key state are changed
 * inside the key's WithFaults and WithState callbacks. Plugging, timeouts and replugging go
 * through Simulator and SimKey methods. The answer is "ok", "error ..." or, for dump, JSON.
 */
#include "Control.h"

#include <sys/stat.h>

#include <map>
#include <sstream>
#include <vector>

#include "CardFront.h"
#include "Credentials.h"
#include "KeyVerbs.h"
#include "TextParse.h"

namespace keysim {
namespace {

using Words = std::vector<std::string>;

// Splits "key=value"; false without '='.
bool Setting(const std::string& word, std::string* key, std::string* value) {
    // A leading '=' is rejected, so the key is never empty. "a=" gives key "a" and an empty value,
    // and the value parsers then accept or refuse it.
    size_t eq = word.find('=');
    if (eq == std::string::npos || eq == 0) return false;
    *key = word.substr(0, eq);
    *value = word.substr(eq + 1);
    return true;
}

// One fault setting on a copy of the key's faults; false for an unknown
// fault or a bad value.
bool ApplyFault(Faults* f, const std::string& key, const std::string& value) {
    // Built on each call from pointers into *f, so each count name writes its own field of the
    // copy the caller passed in.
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
    // Every name in the table is parsed as a count up to 1000000. The names below each have their
    // own range.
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
        // Exactly four hex digits, such as "1234"; "123" or "01234" fail even though their value
        // is in range. The flag is set alongside the value so the forced word is used.
        if (value.size() != 4 || !ParseHexNumber(value, 0xFFFF, &v)) return false;
        f->forcedSw = static_cast<uint16_t>(v);
        f->forceSw = 1;
        return true;
    }
    if (key == "pullAfter") {  // the card leaves as a command comes, after this many
        if (!ParseNumber(value, 1000000, &v)) return false;
        f->pullAfter = static_cast<int>(v);
        return true;
    }
    if (key == "nextCid") {  // 0 and FFFFFFFF are reserved: never handed out
        // The parser allows the whole 32-bit range; the two reserved values are then refused on
        // their own.
        if (!ParseHexNumber(value, 0xFFFFFFFF, &v) || v == 0 || v == 0xFFFFFFFF) return false;
        f->nextCid = static_cast<uint32_t>(v);
        return true;
    }
    // An unknown name ends here, and Fault reports the whole word as a bad fault.
    return false;
}

// Applies words[from..] in order to *model and stops at the first bad one, naming it in *error.
// Plug and Card pass a local model, so a failure leaves the simulator unchanged.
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
    // The third word is a model name only when it has no '='. "plug A x=1" keeps fido21 and reads
    // x=1 as a setting; "plug A m x=1" uses model m.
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
    // Ports 1 to 65535; the upper bound makes the cast to uint16_t below exact.
    if (!ParseNumber(w[3], 65535, &port) || port == 0) return "error bad port " + w[3];
    std::vector<uint8_t> atr = DefaultCardAtr();
    size_t next = 4;
    if (w.size() > 4 && w[4].find('=') == std::string::npos) {
        // A fifth word without '=' must be an ATR of 2 to 33 hex bytes; it is never tried as a
        // setting.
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
    // Looking up the key first tells a wrong name apart from a key that has no touch pending.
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
                // Returning from the lambda skips the assignment to live. error is captured by
                // reference and read after WithFaults returns.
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
    // w[0] goes into the usage text, so one helper serves both timeout and txtimeout.
    if (w.size() != 3) return "error usage: " + w[0] + " NAME MS";
    SimKey* key = sim.Key(w[1]);
    if (key == nullptr) return "error no key " + w[1];
    uint64_t ms;
    // At most 3600000 ms, one hour; 0 is accepted.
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
// matchage NAME MS: the last finger the maker's verification matched was MS
// ago (moves the time it spares the next commands their authorisation).
// The setter answers why it cannot (empty: done).
std::string StateMilliseconds(Simulator& sim, const Words& w,
                              std::string (*set)(KeyState&, std::chrono::milliseconds)) {
    if (w.size() != 3) return "error usage: " + w[0] + " NAME MS";
    SimKey* key = sim.Key(w[1]);
    if (key == nullptr) return "error no key " + w[1];
    uint64_t ms;
    // The limit is 24 * 3600000 = 86400000 ms, one day.
    if (!ParseNumber(w[2], 24ULL * 3600000, &ms)) return "error bad time " + w[2];
    std::string why;
    // The setter runs inside WithState, and its text is carried out in why.
    key->WithState([&](KeyState& s) { why = set(s, std::chrono::milliseconds(ms)); });
    return why.empty() ? "ok" : "error " + why;
}

std::string Uptime(Simulator& sim, const Words& w) {
    return StateMilliseconds(sim, w, [](KeyState& s, std::chrono::milliseconds ms) {
        // Sets power-up MS before now. For example, "uptime k 5000" makes the key look as though
        // it had been on for five seconds.
        s.fido.powerUp = Clock::now() - ms;
        return std::string();
    });
}

std::string ResetWindow(Simulator& sim, const Words& w) {
    return StateMilliseconds(sim, w, [](KeyState& s, std::chrono::milliseconds ms) {
        s.fido.resetWindow = ms;
        return std::string();
    });
}

std::string MatchAge(Simulator& sim, const Words& w) {
    return StateMilliseconds(sim, w, [](KeyState& s, std::chrono::milliseconds ms) {
        // Only an existing match time is moved. Without one the state is untouched and the text
        // becomes the error.
        if (!s.fingerprints.matchedAt) return std::string("no finger has matched");
        s.fingerprints.matchedAt = Clock::now() - ms;
        return std::string();
    });
}

// The verbs of one key's user and memory (KeyVerbs.h).
std::string OnKey(Simulator& sim, const Words& w) {
    // w[0] is finger, lift, account or fingerprint. RunKeyVerb gets that verb and the words after
    // the key name.
    if (w.size() < 2) return "error usage: " + w[0] + " NAME ...";
    SimKey* key = sim.Key(w[1]);
    if (key == nullptr) return "error no key " + w[1];
    return RunKeyVerb(*key, w[0], Words(w.begin() + 2, w.end()));
}

std::string Dump(Simulator& sim, const Words& w) {
    if (w.size() > 2) return "error usage: dump [NAME]";
    // A lone "dump" shows the whole simulator; "dump NAME" shows one key.
    if (w.size() == 1) return sim.DumpJson();
    SimKey* key = sim.Key(w[1]);
    return key != nullptr ? key->DumpJson() : "error no key " + w[1];
}

// seed NAME rp=ID [rpname=] [user=] [userid=HEX] [display=] [icon=] [idlen=N]
//      [count=N] [rps=N] [protect=1-3]: resident credentials as if made
// earlier; texts take %XX escapes. With count, users are USER-1 ... USER-N;
// with rps, RPs are 1.ID ... N.ID, each with count credentials.
std::string Seed(Simulator& sim, const Words& w) {
    if (w.size() < 3) return "error usage: seed NAME rp=ID [KEY=VALUE]...";
    SimKey* key = sim.Key(w[1]);
    if (key == nullptr) return "error no key " + w[1];
    // The accepted text names, with their defaults: the user name defaults to "user" and the rest
    // are empty.
    std::map<std::string, std::string> texts = {
        {"rp", ""}, {"rpname", ""}, {"user", "user"}, {"display", ""}, {"icon", ""}};
    std::vector<uint8_t> userId;
    // The id length defaults to the model's credIdLength. The other numbers default to 1.
    uint64_t idLength = key->model().credIdLength, count = 1, rps = 1, protect = 1;
    for (size_t i = 2; i < w.size(); ++i) {
        std::string k, v;
        bool ok = Setting(w[i], &k, &v);
        // texts.count is tested before texts[k], so an unknown name never reaches operator[],
        // which would insert it.
        if (ok && texts.count(k) != 0) {
            ok = ParseEscapedText(v, &texts[k]);
        } else if (ok && k == "userid") {
            ok = ParseHexBytes(v, &userId) && !userId.empty() && userId.size() <= 64;
        } else if (ok && k == "idlen") {
            ok = ParseNumber(v, 255, &idLength) && idLength > 0;
        } else if (ok && k == "count") {
            ok = ParseNumber(v, 1000, &count) && count > 0;
        } else if (ok && k == "rps") {
            ok = ParseNumber(v, 1000, &rps) && rps > 0;
        } else if (ok && k == "protect") {
            ok = ParseNumber(v, 3, &protect) && protect > 0;
        } else {
            ok = false;
        }
        if (!ok) return "error bad seed setting " + w[i];
    }
    // Checked after every word is parsed, so an rp= whose escapes decode to nothing is refused
    // too.
    if (texts["rp"].empty()) return "error seed needs rp=";
    std::vector<Credential> made;
    for (uint64_t r = 1; r <= rps; ++r) {
        for (uint64_t n = 1; n <= count; ++n) {
            Credential c = NewCredential(idLength);
            // With rps=2 and rp=example.com, the RPs are 1.example.com and 2.example.com.
            c.rpId = rps > 1 ? std::to_string(r) + "." + texts["rp"] : texts["rp"];
            c.rpName = texts["rpname"];
            const std::string suffix = count > 1 ? "-" + std::to_string(n) : "";
            c.userName = texts["user"] + suffix;
            // An empty display name stays empty instead of becoming just the suffix.
            c.displayName = texts["display"].empty() ? "" : texts["display"] + suffix;
            c.userIcon = texts["icon"];
            // Without userid= the user id is the bytes of the suffixed user name, such as
            // "user-2", so ids follow the names.
            c.userId = userId.empty() ? std::vector<uint8_t>(c.userName.begin(), c.userName.end())
                                      : userId;
            // StoreResident replaces a credential with the same rpId and userId. With a shared
            // userid and count above one, n is appended as one byte (cast to uint8_t) so the ids
            // differ per n.
            if (count > 1 && !userId.empty()) c.userId.push_back(static_cast<uint8_t>(n));
            c.credProtect = static_cast<uint8_t>(protect);
            made.push_back(std::move(c));
        }
    }
    std::string error;
    key->WithState([&](KeyState& s) {
        // The whole batch is counted as new against the free space before any is stored, so seed
        // stores all or nothing. A batch that would only replace existing credentials is still
        // counted in full.
        if (made.size() > RemainingCapacity(s)) {
            error = "error the key holds " + std::to_string(RemainingCapacity(s)) + " more";
            return;
        }
        for (Credential& c : made) StoreResident(s, std::move(c));
    });
    return error.empty() ? "ok" : error;
}

// deny NAME [on|off]: opening the key's interface is refused, as a device
// node the user may not open; the host's back-end answers access denied.
std::string Deny(Simulator& sim, const Words& w) {
    if (w.size() < 2 || w.size() > 3) return "error usage: deny NAME [on|off]";
    SimKey* key = sim.Key(w[1]);
    if (key == nullptr) return "error no key " + w[1];
    const std::string state = w.size() == 3 ? w[2] : "on";
    if (state != "on" && state != "off") return "error bad state " + state;
    // An empty socket path is an error without any chmod. Mode 0 takes every permission away; 0666
    // gives read and write back to all.
    if (key->socketPath().empty() ||
        chmod(key->socketPath().c_str(), state == "on" ? 0 : 0666) != 0)
        return "error cannot change " + key->socketPath();
    return "ok";
}

// One control verb: its first word and the handler that gets the whole word list.
struct Verb {
    const char* name;
    std::string (*run)(Simulator& sim, const Words& words);
};

// Searched in order, and the first equal name wins. Four names share OnKey, which tells them apart
// by w[0].
const Verb kVerbs[] = {
    {"plug", Plug},
    {"card", Card},
    {"unplug", Unplug},
    {"press", Press},
    {"fault", Fault},
    {"timeout", TouchTimeout},
    {"txtimeout", TransactionTimeout},
    {"replug", Replug},
    {"uptime", Uptime},
    {"resetwindow", ResetWindow},
    {"matchage", MatchAge},
    {"seed", Seed},
    {"deny", Deny},
    {"dump", Dump},
    {"finger", OnKey},
    {"lift", OnKey},
    {"account", OnKey},
    {"fingerprint", OnKey},
};

}  // namespace

// Words are split by operator>> on any whitespace, so runs of spaces or tabs separate words and no
// word holds a space; that is why seed texts use %XX escapes. A blank line has no words.
std::string RunControlCommand(Simulator& sim, const std::string& line) {
    std::istringstream in(line);
    Words words;
    for (std::string word; in >> word;) words.push_back(word);
    if (words.empty()) return "error empty command";
    for (const Verb& verb : kVerbs)
        if (words[0] == verb.name) return verb.run(sim, words);
    return "error unknown command " + words[0];
}

}  // namespace keysim
