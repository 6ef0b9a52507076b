/*
 * Keeps the plugged keys in a name-ordered map that owns them. A name is checked before any key is
 * made, and a key enters the map only once it serves its socket (Plug) or is attached as a card
 * (PlugCard). Unplug and the destructor stop a key before it is destroyed, and DumpJson joins
 * every key's JSON in name order.
 */
#include "Simulator.h"

#include <cstdio>

#include "TextParse.h"

namespace keysim {
namespace {

// A key's name becomes part of its socket file's name and of the dump's
// JSON, and comes back in answers: it must be one whole UTF-8 text, and a
// NUL would cut the file name short.
bool NameFree(const std::map<std::string, std::unique_ptr<SimKey>>& keys, const std::string& name,
              std::string* error) {
    // The checks run in order and only the first failing one gives the reason; error is written
    // only on refusal, so a caller's text stays as it was on success.
    std::string why;
    if (name.empty())
        why = "bad key name: empty";
    else if (name.find('\0') != std::string::npos)
        why = "bad key name: it holds a NUL byte";
    else if (!IsUtf8(name))
        why = "bad key name: not UTF-8";
    else if (name.find('/') != std::string::npos)
        why = "bad key name: it holds a '/'";
    else if (keys.count(name) != 0)
        why = "key " + name + " is plugged already";
    if (error && !why.empty()) *error = why;
    return why.empty();
}

}  // namespace

Simulator::Simulator(std::string dir) : m_dir(std::move(dir)) {}

// Each key is stopped while the whole map still exists; the map then destroys them.
Simulator::~Simulator() {
    for (auto& entry : m_keys) entry.second->Stop();
}

std::string Simulator::SocketName(const std::string& name, const KeyModel& model) {
    char head[32];
    // Example: vid 0x1234, pid 0xabc and iface 1 give "1234-0abc-01-", so a key named k1 gets
    // "1234-0abc-01-k1.sock".
    std::snprintf(head, sizeof(head), "%04x-%04x-%02x-", model.vid, model.pid, model.iface);
    return head + name + ".sock";
}

bool Simulator::Plug(const std::string& name, const KeyModel& model, std::string* error) {
    if (!NameFree(m_keys, name, error)) return false;
    auto key = std::make_unique<SimKey>(name, model, m_dir + "/" + SocketName(name, model));
    // On failure the new key is freed here and the map is left as it was.
    if (!key->Start(error)) return false;
    m_keys[name] = std::move(key);
    return true;
}

bool Simulator::PlugCard(const std::string& name, const KeyModel& model, uint16_t port,
                         std::vector<uint8_t> atr, std::string* error) {
    if (!NameFree(m_keys, name, error)) return false;
    // No socket path and no Start: this key is reached only through the card reader.
    auto key = std::make_unique<SimKey>(name, model, "");
    key->AttachCard(port, std::move(atr));
    m_keys[name] = std::move(key);
    return true;
}

bool Simulator::Unplug(const std::string& name) {
    auto it = m_keys.find(name);
    if (it == m_keys.end()) return false;
    it->second->Stop();
    m_keys.erase(it);
    return true;
}

bool Simulator::Press(const std::string& name) {
    SimKey* key = Key(name);
    return key != nullptr && key->Press();
}

SimKey* Simulator::Key(const std::string& name) {
    auto it = m_keys.find(name);
    // The pointer stays owned by the map and is valid until that key is unplugged.
    return it == m_keys.end() ? nullptr : it->second.get();
}

std::string Simulator::DumpJson() {
    std::string out = "{\"keys\":[";
    bool first = true;
    for (auto& entry : m_keys) {
        if (!first) out += ",";
        first = false;
        out += entry.second->DumpJson();
    }
    return out + "]}";
}

}  // namespace keysim
