/*
 * Parses and runs the control verbs that change one simulated key's user actions and memory.
 * RunKeyVerb picks a handler by the verb word. Account and fingerprint edits run inside
 * SimKey::WithState and change the key's state there, while finger and lift hand a UserAction to
 * SimKey::Act, whose false result is answered as nothing waiting. Every handler answers with one
 * text line that starts with "ok" or "error".
 */
#include "KeyVerbs.h"

#include <map>

#include "TextParse.h"

namespace keysim {
namespace {

using Words = std::vector<std::string>;

// KEY=VALUE words; false for a word without '=' or a key given twice.
bool ParseSettings(const Words& args, std::map<std::string, std::string>* out, std::string* bad) {
    // Each word must be KEY=VALUE with a non-empty key; emplace fails for a key already seen, so
    // "name=a name=b" is rejected with the second word reported as the bad one.
    for (const std::string& word : args) {
        size_t eq = word.find('=');
        if (eq == std::string::npos || eq == 0 ||
            !out->emplace(word.substr(0, eq), word.substr(eq + 1)).second) {
            *bad = word;
            return false;
        }
    }
    return true;
}

// The settings come from a std::map, so they are checked in key order, not typed order; any bad
// value returns before the key's state is touched, and name and secret are required only once all
// settings are read.
std::string AddAccount(SimKey& key, const Words& args) {
    std::map<std::string, std::string> settings;
    std::string bad;
    if (!ParseSettings(args, &settings, &bad)) return "error bad setting " + bad;
    OtpAccount a;
    uint64_t v = 0;
    for (const auto& [k, value] : settings) {
        bool ok = true;
        if (k == "name") {
            ok = ParseEscapedText(value, &a.name) && !a.name.empty() && a.name.size() <= 64;
        } else if (k == "issuer") {
            ok = ParseEscapedText(value, &a.issuer) && a.issuer.size() <= 64;
        } else if (k == "secret") {
            ok = ParseHexBytes(value, &a.secret) && !a.secret.empty() && a.secret.size() <= 64;
        } else if (k == "totp" && (ok = ParseNumber(value, 1, &v))) {
            a.kind = v ? 1 : 0;
        } else if (k == "sha256" && (ok = ParseNumber(value, 1, &v))) {
            a.algorithm = v ? 0xC2 : 0xC1;
        } else if (k == "period" && (ok = ParseNumber(value, 65535, &v))) {
            a.period = static_cast<uint16_t>(v);
        } else if (k == "digits" && (ok = ParseNumber(value, 10, &v) && v >= 4)) {
            a.digits = static_cast<uint8_t>(v);
        } else if (k == "button" && (ok = ParseNumber(value, 1, &v))) {
            a.button = static_cast<uint8_t>(v);
        } else if (k == "counter" && (ok = ParseNumber(value, UINT64_MAX, &v))) {
            a.counter = v;
        } else if (ok) {
            return "error unknown setting " + k;
        }
        if (!ok) return "error bad value " + k + "=" + value;
    }
    if (a.name.empty() || a.secret.empty()) return "error name and secret are needed";
    if (a.Totp() && a.period == 0) return "error bad value period=0";
    std::string reply = "ok";
    key.WithState([&](KeyState& s) {
        OtpState& otp = s.otp;
        // Clearing pendingParts drops a listing in progress, whose parts are index ranges into
        // accounts that this edit may change.
        otp.pendingParts.clear();
        for (auto& existing : otp.accounts) {
            // An account with the same name and issuer is overwritten in place, and this happens
            // even when the applet is full.
            if (existing.name == a.name && existing.issuer == a.issuer) {
                existing = a;
                return;
            }
        }
        if (otp.accounts.size() >= otp.capacity) {
            reply = "error the OTP applet is full";
            return;
        }
        otp.accounts.push_back(a);
    });
    return reply;
}

std::string AddTemplate(SimKey& key, const Words& args) {
    uint64_t id = 0;
    std::string name;
    // The ID must be 0..255; an omitted NAME leaves the template name empty.
    if (args.empty() || args.size() > 2 || !ParseNumber(args[0], 255, &id) ||
        (args.size() == 2 && !ParseEscapedText(args[1], &name)) || name.size() > 32)
        return "error usage: fingerprint NAME ID [NAME], the name at most 32 bytes";
    std::string reply = "ok";
    key.WithState([&](KeyState& s) {
        FingerprintState& fp = s.fingerprints;
        if (!s.model.fingerprint)
            reply = "error the key has no sensor";
        else if (fp.Find(static_cast<uint8_t>(id)) != nullptr)
            reply = "error template " + args[0] + " exists";
        else if (fp.templates.size() >= MAX_TEMPLATES)
            reply = "error the key holds 30 fingerprints";
        else
            fp.templates.push_back({static_cast<uint8_t>(id), name});
    });
    return reply;
}

std::string Finger(SimKey& key, const Words& args) {
    const std::map<std::string, UserAction> kinds = {
        {"good", UserAction::FingerGood},
        {"bad", UserAction::FingerBad},
        {"none", UserAction::FingerNone},
    };
    // Exactly one word after the key is accepted; anything else gives the usage line.
    auto it = args.size() == 1 ? kinds.find(args[0]) : kinds.end();
    if (it == kinds.end()) return "error usage: finger NAME good|bad|none";
    return key.Act(it->second) ? "ok" : "error nothing waits for a finger";
}

std::string Lift(SimKey& key, const Words& args) {
    if (!args.empty()) return "error usage: lift NAME";
    return key.Act(UserAction::Lift) ? "ok" : "error no finger is held on the sensor";
}

}  // namespace

std::string RunKeyVerb(SimKey& key, const std::string& verb, const Words& args) {
    if (verb == "finger") return Finger(key, args);
    if (verb == "lift") return Lift(key, args);
    if (verb == "account") return AddAccount(key, args);
    if (verb == "fingerprint") return AddTemplate(key, args);
    return "error unknown command " + verb;
}

}  // namespace keysim
