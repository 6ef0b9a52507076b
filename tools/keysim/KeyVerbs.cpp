#include "KeyVerbs.h"

#include <cstdlib>
#include <map>

namespace keysim {
namespace {

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool ParseHex(const std::string& text, std::vector<uint8_t>* out) {
    if (text.size() % 2 != 0) return false;
    out->clear();
    for (size_t i = 0; i < text.size(); i += 2) {
        int hi = HexDigit(text[i]), lo = HexDigit(text[i + 1]);
        if (hi < 0 || lo < 0) return false;
        out->push_back(static_cast<uint8_t>(hi << 4 | lo));
    }
    return true;
}

// Text with %HH escapes, so that spaces and any byte can be given.
bool ParseText(const std::string& text, std::string* out) {
    out->clear();
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            *out += text[i];
            continue;
        }
        int hi = i + 1 < text.size() ? HexDigit(text[i + 1]) : -1;
        int lo = i + 2 < text.size() ? HexDigit(text[i + 2]) : -1;
        if (hi < 0 || lo < 0) return false;
        *out += static_cast<char>(hi << 4 | lo);
        i += 2;
    }
    return true;
}

bool ParseUnsigned(const std::string& text, uint64_t max, uint64_t* out) {
    if (text.empty() || text[0] == '-') return false;
    char* end = nullptr;
    unsigned long long v = std::strtoull(text.c_str(), &end, 10);
    if (*end != '\0' || v > max) return false;
    *out = v;
    return true;
}

// KEY=VALUE words; false for a word without '=' or a key given twice.
bool ParseSettings(std::istream& args, std::map<std::string, std::string>* out, std::string* bad) {
    for (std::string word; args >> word;) {
        size_t eq = word.find('=');
        if (eq == std::string::npos ||
            !out->emplace(word.substr(0, eq), word.substr(eq + 1)).second) {
            *bad = word;
            return false;
        }
    }
    return true;
}

std::string AddAccount(SimKey& key, std::istream& args) {
    std::map<std::string, std::string> settings;
    std::string bad;
    if (!ParseSettings(args, &settings, &bad)) return "error bad setting " + bad;
    OtpAccount a;
    uint64_t v = 0;
    for (const auto& [k, value] : settings) {
        bool ok = true;
        if (k == "name") {
            ok = ParseText(value, &a.name) && !a.name.empty() && a.name.size() <= 64;
        } else if (k == "issuer") {
            ok = ParseText(value, &a.issuer) && a.issuer.size() <= 64;
        } else if (k == "secret") {
            ok = ParseHex(value, &a.secret) && !a.secret.empty() && a.secret.size() <= 64;
        } else if (k == "totp" && (ok = ParseUnsigned(value, 1, &v))) {
            a.kind = v ? 1 : 0;
        } else if (k == "sha256" && (ok = ParseUnsigned(value, 1, &v))) {
            a.algorithm = v ? 0xC2 : 0xC1;
        } else if (k == "period" && (ok = ParseUnsigned(value, 65535, &v))) {
            a.period = static_cast<uint16_t>(v);
        } else if (k == "digits" && (ok = ParseUnsigned(value, 10, &v) && v >= 4)) {
            a.digits = static_cast<uint8_t>(v);
        } else if (k == "button" && (ok = ParseUnsigned(value, 1, &v))) {
            a.button = static_cast<uint8_t>(v);
        } else if (k == "counter" && (ok = ParseUnsigned(value, UINT64_MAX, &v))) {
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
        otp.pendingParts.clear();
        for (auto& existing : otp.accounts) {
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

std::string AddTemplate(SimKey& key, std::istream& args) {
    std::string idText, nameText, extra;
    args >> idText >> nameText;
    uint64_t id = 0;
    std::string name;
    if (!ParseUnsigned(idText, 255, &id) || !ParseText(nameText, &name) || name.size() > 32 ||
        (args >> extra))
        return "error fingerprint needs an id (0-255) and a name of at most 32 bytes";
    std::string reply = "ok";
    key.WithState([&](KeyState& s) {
        FingerprintState& fp = s.fingerprints;
        if (!s.model.fingerprint)
            reply = "error the key has no sensor";
        else if (fp.Find(static_cast<uint8_t>(id)) != nullptr)
            reply = "error template " + idText + " exists";
        else if (fp.templates.size() >= MAX_TEMPLATES)
            reply = "error the key holds 30 fingerprints";
        else
            fp.templates.push_back({static_cast<uint8_t>(id), name});
    });
    return reply;
}

}  // namespace

bool RunKeyVerb(SimKey& key, const std::string& verb, std::istream& args, std::string* reply) {
    if (verb == "finger") {
        std::string which, extra;
        args >> which;
        const std::map<std::string, UserAction> kinds = {
            {"good", UserAction::FingerGood},
            {"bad", UserAction::FingerBad},
            {"none", UserAction::FingerNone},
        };
        auto it = kinds.find(which);
        if (it == kinds.end() || (args >> extra)) {
            *reply = "error finger needs good, bad or none";
        } else {
            *reply = key.Act(it->second) ? "ok" : "error nothing waits for a finger";
        }
        return true;
    }
    if (verb == "fingerprint") {
        *reply = AddTemplate(key, args);
        return true;
    }
    if (verb == "account") {
        *reply = AddAccount(key, args);
        return true;
    }
    return false;
}

}  // namespace keysim
