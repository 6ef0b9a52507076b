// One plugged-in simulated key: its socket, the connections of the hosts
// that opened it, and a thread that serves them through the key's fronts.
#pragma once
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Apdu.h"
#include "Authenticator.h"
#include "CtapHidEngine.h"
#include "KeyState.h"

namespace keysim {

// Socket roles and control operations (the HID layer's simulated back-end
// speaks the same values; see its SimProtocol.h).
constexpr char ROLE_DATA = 'D';
constexpr char ROLE_CONTROL = 'C';
constexpr char OP_SET_FEATURE = 'S';
constexpr char OP_GET_FEATURE = 'G';
constexpr uint32_t STATUS_NOT_SUPPORTED = 50;

// The feature-report side of a key, reached through the control connection.
class FeatureFront {
  public:
    virtual ~FeatureFront() = default;
    // report: report id + 64 bytes. Returns a system error code, 0 success.
    virtual uint32_t SetFeature(const uint8_t* report, size_t len, Clock::time_point now) = 0;
    virtual uint32_t GetFeature(uint8_t reportId, uint8_t* report, size_t len,
                                Clock::time_point now) = 0;
};

class FeatureEngine;
struct FeatureStats;
class CardFront;
struct CardStats;

class SimKey {
  public:
    SimKey(std::string name, KeyModel model, std::string socketPath);
    ~SimKey();
    SimKey(const SimKey&) = delete;
    SimKey& operator=(const SimKey&) = delete;

    // Serves the HID socket (none when the socket path is empty).
    bool Start(std::string* error);
    // Puts the key as a card into the vpcd reader listening on port.
    void AttachCard(uint16_t port, std::vector<uint8_t> atr);
    CardStats Card();
    // Unplugs: the socket disappears, every connection is closed.
    void Stop();
    // Unplugs and plugs the same key again: what it keeps in flash stays,
    // everything else starts afresh.
    bool Replug(std::string* error);
    // Runs f on the key's state under the key's lock.
    void WithState(const std::function<void(KeyState&)>& f);
    // A press of the button: ends a wait for it or, when nothing waits,
    // types the HOTP slot's next code.
    bool Press();
    // The user acts at the key; true when a command was waiting for it.
    bool Act(UserAction action);
    // Runs f on the key's faults under the key's lock.
    void WithFaults(const std::function<void(Faults&)>& f);
    void SetTouchTimeout(std::chrono::milliseconds t);
    void SetTransactionTimeout(std::chrono::milliseconds t);
    EngineStats Stats();
    FeatureStats Feature();
    uint64_t Touches();
    std::string DumpJson();

    const std::string& name() const { return m_name; }
    const std::string& socketPath() const { return m_socketPath; }
    const KeyModel& model() const { return m_state.model; }

  private:
    struct Connection {
        int fd;
        char role;  // 0 until the first message
    };
    void Loop();
    void Broadcast(const uint8_t* packet, size_t len);
    void HandleControl(int fd, const uint8_t* msg, size_t len, Clock::time_point now);
    bool ActLocked(UserAction action, Clock::time_point now);

    std::string m_name;
    std::string m_socketPath;
    std::mutex m_lock;
    KeyState m_state;
    Authenticator m_authenticator;
    ApduDispatcher m_apdus;
    CtapHidEngine m_engine;
    std::unique_ptr<FeatureEngine> m_feature;
    std::unique_ptr<CardFront> m_card;
    std::chrono::milliseconds m_touchTimeout{30000};
    std::vector<Connection> m_connections;
    int m_listen = -1;
    int m_wake[2] = {-1, -1};
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
    uint64_t m_dropped = 0;
};

}  // namespace keysim
