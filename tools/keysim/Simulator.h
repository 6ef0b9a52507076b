// The set of simulated keys in one socket folder: plug, unplug, press the
// button, and dump the state of every key as JSON.
#pragma once
#include <map>
#include <memory>
#include <string>

#include "KeyModel.h"
#include "SimKey.h"

namespace keysim {

class Simulator {
  public:
    explicit Simulator(std::string dir);
    ~Simulator();

    bool Plug(const std::string& name, const KeyModel& model, std::string* error = nullptr);
    // A key seen only as a card, in the vpcd reader on port.
    bool PlugCard(const std::string& name, const KeyModel& model, uint16_t port,
                  std::vector<uint8_t> atr, std::string* error = nullptr);
    bool Unplug(const std::string& name);
    bool Press(const std::string& name);
    SimKey* Key(const std::string& name);
    std::string DumpJson();
    const std::string& dir() const { return m_dir; }
    // The socket file name of a key: VVVV-PPPP-II-<name>.sock.
    static std::string SocketName(const std::string& name, const KeyModel& model);

  private:
    std::string m_dir;
    std::map<std::string, std::unique_ptr<SimKey>> m_keys;
};

}  // namespace keysim
