// A simulated key in this process for an interop test, and the independent
// host stacks that drive it: python-fido2 (fido2_ops.py) and libfido2
// (libfido2_ops).
#pragma once
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Simulator.h"

// The results of a run, one per action, from its "N.ACTION=RESULT" lines;
// *all gets the whole output for failure messages.
std::vector<std::string> RunPython(const std::string& target, int protocol,
                                   const std::vector<std::string>& actions, std::string* all);
// The same with another python-fido2 script of the same form.
std::vector<std::string> RunPythonScript(const std::string& script, const std::string& target,
                                         int protocol, const std::vector<std::string>& actions,
                                         std::string* all);
std::vector<std::string> RunLibfido2(const std::string& socket,
                                     const std::vector<std::string>& actions, std::string* all);

// Presses the key's button each time it waits for a touch, while it lives.
class Presser {
  public:
    explicit Presser(keysim::SimKey& key);
    ~Presser();

  private:
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

class SimKeyFixture : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;
    // Plugs key "k" of the model with its settings.
    void PlugKey(const std::string& model, const std::vector<std::string>& settings = {});
    keysim::SimKey& Key() { return *sim->Key("k"); }
    // A copy of the key's state.
    keysim::KeyState State();
    std::vector<std::string> Python(int protocol, const std::vector<std::string>& actions);
    std::vector<std::string> Libfido2(const std::vector<std::string>& actions);

    std::string dir;
    std::string socket;
    std::string output;  // the last run's whole output
    std::unique_ptr<keysim::Simulator> sim;
};
