/*
 * Runs the independent host stacks against the simulated key and gathers one result per action
 * from their "N.ACTION=RESULT" lines. The fixture makes a temporary directory with a simulator in
 * it. PlugKey must run before Key, State, Python or Libfido2, because it plugs key "k" and sets
 * the socket path they use. Presser presses the key's button from a thread of its own while it
 * lives.
 */
#include "SimKeyFixture.h"

#include <unistd.h>

#include <chrono>
#include <cstdlib>

#include "Control.h"
#include "InteropRun.h"

namespace {

std::string Quote(const std::string& word) {
    std::string out = "'";
    // Each quote becomes '\'' (close, escaped quote, reopen): it's gives 'it'\''s'.
    for (char c : word) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

std::vector<std::string> Results(const std::string& command, size_t n, std::string* all) {
    int status = 0;
    // stderr is merged so errors land in *all, and the exit status is not checked.
    auto fields = RunReader(command + " 2>&1", &status, all);
    std::vector<std::string> results;
    for (const auto& entry : fields) {
        size_t dot = entry.first.find('.');
        if (dot == std::string::npos) continue;
        // The prefix before the first dot is the index: "2.make=ok" sets results[2] to "ok". The
        // map's text order ("10" before "2") does not matter.
        size_t index = std::strtoul(entry.first.substr(0, dot).c_str(), nullptr, 10);
        if (index >= results.size()) results.resize(index + 1);
        results[index] = entry.second;
    }
    // Pads missing indexes with empty strings and drops any index of n or above.
    results.resize(n);
    return results;
}

}  // namespace

std::vector<std::string> RunPython(const std::string& target, int protocol,
                                   const std::vector<std::string>& actions, std::string* all) {
    return RunPythonScript(TW_PYFIDO2_OPS, target, protocol, actions, all);
}

std::vector<std::string> RunPythonScript(const std::string& script, const std::string& target,
                                         int protocol, const std::vector<std::string>& actions,
                                         std::string* all) {
    std::string command =
        "/usr/bin/python3 " + Quote(script) + " " + Quote(target) + " " + std::to_string(protocol);
    for (const auto& a : actions) command += " " + Quote(a);
    return Results(command, actions.size(), all);
}

std::vector<std::string> RunLibfido2(const std::string& socket,
                                     const std::vector<std::string>& actions, std::string* all) {
    std::string command = std::string(TW_LIBFIDO2_OPS) + " " + Quote(socket);
    for (const auto& a : actions) command += " " + Quote(a);
    return Results(command, actions.size(), all);
}

Presser::Presser(keysim::SimKey& key)
    : m_thread([this, &key] {
          while (!m_stop) {
              key.Press();
              std::this_thread::sleep_for(std::chrono::milliseconds(20));
          }
      }) {}

Presser::~Presser() {
    m_stop = true;
    m_thread.join();
}

void SimKeyFixture::SetUp() {
    char tmpl[] = "/tmp/tw-interop-XXXXXX";
    // mkdtemp fills in the XXXXXX in tmpl itself.
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir = tmpl;
    sim = std::make_unique<keysim::Simulator>(dir);
}

void SimKeyFixture::TearDown() {
    // The simulator is released before the directory it was given is removed.
    sim.reset();
    std::string command = "rm -rf '" + dir + "'";
    (void)!std::system(command.c_str());
}

void SimKeyFixture::PlugKey(const std::string& model, const std::vector<std::string>& settings) {
    std::string line = "plug k " + model;
    for (const auto& s : settings) line += " " + s;
    ASSERT_EQ(keysim::RunControlCommand(*sim, line), "ok");
    // Set only after the plug succeeds; the name depends on the plugged model.
    socket = dir + "/" + keysim::Simulator::SocketName("k", Key().model());
}

keysim::KeyState SimKeyFixture::State() {
    keysim::KeyState copy;
    Key().WithState([&](keysim::KeyState& s) { copy = s; });
    return copy;
}

std::vector<std::string> SimKeyFixture::Python(int protocol,
                                               const std::vector<std::string>& actions) {
    // Cleared so that output holds only this run's text.
    output.clear();
    return RunPython(socket, protocol, actions, &output);
}

std::vector<std::string> SimKeyFixture::Libfido2(const std::vector<std::string>& actions) {
    output.clear();
    return RunLibfido2(socket, actions, &output);
}
