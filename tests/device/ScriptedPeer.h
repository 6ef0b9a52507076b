// A scripted stand-in for a key on a simulated key socket: every packet it
// receives goes to a script, whose packets go back. Tests use it to send
// replies no sound key sends.
#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using Packet = std::vector<uint8_t>;
using Script = std::function<std::vector<Packet>(const Packet& received)>;

class ScriptedPeer {
  public:
    ScriptedPeer(const std::string& socketPath, Script script);
    ~ScriptedPeer();
    // Every packet received so far, without its report id.
    std::vector<Packet> Received();

  private:
    void Run();

    std::string m_path;
    Script m_script;
    int m_listen = -1;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
    std::mutex m_lock;
    std::vector<Packet> m_received;
};

// One 64-byte CTAPHID initial packet with the given byte count (BCNT) and
// the first 57 bytes of data.
Packet PeerFrame(uint32_t cid, uint8_t cmd, uint16_t bcnt, const std::vector<uint8_t>& data);
