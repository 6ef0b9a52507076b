/*
 * Helpers that launch outside programs for the interop tests and read what they print. RunReader
 * runs a shell command, keeps its raw text and turns "name=value" lines into a map. KeysimProcess
 * starts keysim serve with posix_spawn, and Start polls the control socket through Ctl until it
 * answers. Stop and Wait reap the child and clear m_pid, so the destructor signals only a process
 * still held.
 */
#include "InteropRun.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <thread>

extern char** environ;

std::string Hex(const std::vector<uint8_t>& bytes) {
    std::string s;
    char b[3];
    for (uint8_t x : bytes) {
        // Three bytes hold two digits and the terminator: 0x0a gives "0a".
        std::snprintf(b, sizeof(b), "%02x", x);
        s += b;
    }
    return s;
}

std::map<std::string, std::string> RunReader(const std::string& command, int* status,
                                             std::string* all) {
    std::map<std::string, std::string> fields;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        *status = -1;
        return fields;
    }
    std::array<char, 4096> line{};
    // A line longer than 4095 characters arrives in pieces, and each piece is parsed as its own
    // line.
    while (std::fgets(line.data(), line.size(), pipe) != nullptr) {
        std::string text(line.data());
        if (all != nullptr) *all += text;
        if (!text.empty() && text.back() == '\n') text.pop_back();
        size_t eq = text.find('=');
        // Splits at the first '=', so "a=b=c" gives a -> "b=c"; a repeated name keeps its last
        // value.
        if (eq != std::string::npos) fields[text.substr(0, eq)] = text.substr(eq + 1);
    }
    *status = pclose(pipe);
    return fields;
}

KeysimProcess::KeysimProcess(std::string dir, std::vector<std::string> plugs)
    : m_dir(std::move(dir)), m_control(m_dir + "/control"), m_plugs(std::move(plugs)) {}

KeysimProcess::~KeysimProcess() {
    if (m_pid > 0) Stop(SIGTERM);
}

bool KeysimProcess::Spawn() {
    std::vector<std::string> args = {TW_KEYSIM, "serve", "--dir", m_dir, "--control", m_control};
    for (const auto& plug : m_plugs) {
        args.push_back("--plug");
        args.push_back(plug);
    }
    std::vector<char*> argv;
    // The argv pointers point into args, which must outlive the posix_spawn call.
    for (auto& a : args) argv.push_back(&a[0]);
    argv.push_back(nullptr);
    return posix_spawn(&m_pid, TW_KEYSIM, nullptr, nullptr, argv.data(), environ) == 0;
}

bool KeysimProcess::Start() {
    if (!Spawn()) return false;
    // 300 tries with 10 ms pauses: about 3 seconds, plus the time each ctl run takes.
    for (int i = 0; i < 300; ++i) {
        if (Ctl("dump").first == 0) return true;
        int status = 0;
        // WNOHANG reaps an early exit without blocking; clearing m_pid keeps Stop and the
        // destructor from signalling a reaped pid.
        if (waitpid(m_pid, &status, WNOHANG) == m_pid) {  // it gave up
            m_pid = -1;
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

std::pair<int, std::string> KeysimProcess::Ctl(const std::string& words) const {
    int status = 0;
    std::string out;
    RunReader(std::string(TW_KEYSIM) + " ctl " + m_control + " " + words + " 2>/dev/null", &status,
              &out);
    return {status, out};
}

int KeysimProcess::Stop(int signal) {
    if (m_pid <= 0) return -1;
    kill(m_pid, signal);
    return Wait();
}

int KeysimProcess::Wait() {
    int status = 0;
    // m_pid is reset even when no child was held, so the result is then 0.
    if (m_pid > 0) waitpid(m_pid, &status, 0);
    m_pid = -1;
    return status;
}
