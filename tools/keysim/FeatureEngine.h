// The maker's feature-report protocol as a key speaks it: commands arrive
// in 0x21 frames of 61 data bytes (PCB: sequence, 0x20 when more follow),
// the host then polls; the key answers with wait frames (C3, status byte)
// while it works or waits for a touch, with C4 when it wants the command
// again, and with the reply in frames of the same shape. The cancel APDU
// 80 57 05 ends a waiting command with 6F F8.
#pragma once
#include <deque>
#include <vector>

#include "Apdu.h"
#include "CtapHidEngine.h"
#include "KeyState.h"
#include "SimKey.h"

namespace keysim {

struct FeatureStats {
    uint64_t sets = 0;      // feature reports written by the host
    uint64_t gets = 0;      // feature reports read by the host
    uint64_t commands = 0;  // whole commands received
    uint64_t cancels = 0;   // cancel APDUs received
    uint64_t waitFrames = 0;
    std::vector<uint8_t> lastRequest;
    bool pending = false;
    bool waitingTouch = false;
};

class FeatureEngine : public FeatureFront {
  public:
    FeatureEngine(KeyState& state, ApduDispatcher& apdus, Faults& faults);
    uint32_t SetFeature(const uint8_t* report, size_t len, Clock::time_point now) override;
    uint32_t GetFeature(uint8_t reportId, uint8_t* report, size_t len,
                        Clock::time_point now) override;
    bool Press(Clock::time_point now);
    // The user acts at the key; true when a command was waiting for it.
    bool Act(UserAction action, Clock::time_point now);
    // Power went away: a command half received or pending is forgotten.
    void PowerCycle();
    FeatureStats Snapshot() const;
    void SetTouchTimeout(std::chrono::milliseconds t) { m_touchTimeout = t; }

  private:
    void Advance(Clock::time_point now);
    void Queue(const std::vector<uint8_t>& reply) { m_replies.push_back(reply); }
    void Process(Clock::time_point now);

    KeyState& m_state;
    ApduDispatcher& m_apdus;
    Faults& m_faults;
    FeatureStats m_stats;
    std::vector<uint8_t> m_command;
    uint8_t m_nextSeq = 0;
    bool m_resendDue = false;
    struct Pending {
        bool active = false;
        bool waitingTouch = false;
        Outcome outcome;
        Clock::time_point readyAt;
        Clock::time_point touchDeadline;
    } m_pending;
    std::deque<std::vector<uint8_t>> m_replies;
    size_t m_sentOfFront = 0;
    uint8_t m_seqOfFront = 0;
    std::chrono::milliseconds m_touchTimeout{30000};
};

}  // namespace keysim
