// Helpers of the interop tests: run an independent host stack's script or
// harness and read its "name=value" lines; run the keysim program.
#pragma once
#include <sys/types.h>

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

// Lower-case hex of bytes.
std::string Hex(const std::vector<uint8_t>& bytes);

// Runs the command (through the shell); every line "name=value" of its
// output becomes a field; *all gets the whole output.
std::map<std::string, std::string> RunReader(const std::string& command, int* status,
                                             std::string* all = nullptr);

// A keysim program serving DIR with its control socket, started and
// stopped by the test.
class KeysimProcess {
  public:
    KeysimProcess(std::string dir, std::vector<std::string> plugs);
    ~KeysimProcess();
    // Starts serve; true once its control socket answers.
    bool Start();
    // Starts serve and returns at once.
    bool Spawn();
    // keysim ctl CONTROL WORDS: exit status and output.
    std::pair<int, std::string> Ctl(const std::string& words) const;
    // Stops it with a signal and reaps it; the exit status.
    int Stop(int signal);
    // Waits for it to end by itself; the exit status.
    int Wait();
    const std::string& control() const { return m_control; }

  private:
    std::string m_dir;
    std::string m_control;
    std::vector<std::string> m_plugs;
    pid_t m_pid = -1;
};
