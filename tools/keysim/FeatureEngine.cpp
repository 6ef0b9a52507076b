/*
 * Reassembles host commands from feature reports, runs each through the APDU dispatcher, and hands
 * the reply back frame by frame as the host polls. SetFeature gathers frames into m_command and
 * calls Process on the last one, and Process starts a Pending outcome. Advance moves that outcome
 * on in time (a delay, a touch wait or a UserWait) and queues its reply in m_replies. GetFeature
 * and Act call Advance before acting. Counters in Faults inject lost commands, delays, read errors
 * and bad frames.
 */
#include "FeatureEngine.h"

#include <cstring>

namespace keysim {
namespace {

constexpr uint8_t kMark = 0x21;
constexpr size_t kData = 61;
constexpr uint32_t kStatusSemTimeout = 121;
constexpr uint32_t kStatusGenFailure = 31;

// A zero counter means the fault is off. A negative one fires on every call without running out. A
// positive one fires that many times: 2 gives two faults, then none.
bool Spend(int& counter) {
    if (counter == 0) return false;
    if (counter > 0) --counter;
    return true;
}

bool IsCancelApdu(const std::vector<uint8_t>& c) {
    return c.size() >= 3 && c[0] == 0x80 && c[1] == 0x57 && c[2] == 0x05;
}

}  // namespace

FeatureEngine::FeatureEngine(KeyState& state, ApduDispatcher& apdus, Faults& faults)
    : m_state(state), m_apdus(apdus), m_faults(faults) {}

uint32_t FeatureEngine::SetFeature(const uint8_t* report, size_t len, Clock::time_point now) {
    ++m_stats.sets;
    // Byte 0 is the report id, byte 1 the mark, byte 2 the PCB, byte 3 the data length, with data
    // from byte 4.
    if (len < 4 || report[1] != kMark) return 0;  // not this protocol: ignored
    const uint8_t pcb = report[2];
    const size_t n = report[3];
    // Bits 0x80, 0x40 and 0x10 of the PCB must be clear; only the sequence nibble and 0x20 are
    // used.
    if (n > kData || 4 + n > len || (pcb & 0xD0) != 0) return kStatusGenFailure;
    const uint8_t seq = pcb & 0x0F;
    // Sequence 0 always starts a new command. Since the next sequence wraps from 15 to 0, a
    // command spans at most 16 frames, 976 bytes. A 100-byte command is PCB 0x20 with 61 bytes,
    // then PCB 0x01 with 39.
    if (seq == 0) {
        m_command.clear();
        m_nextSeq = 0;
    } else if (seq != m_nextSeq) {
        m_command.clear();  // a frame went missing: wait for a new command
        return 0;
    }
    m_command.insert(m_command.end(), report + 4, report + 4 + n);
    m_nextSeq = static_cast<uint8_t>((seq + 1) & 0x0F);
    if (pcb & 0x20) return 0;         // more follows
    if (m_command.empty()) return 0;  // a poll request
    Process(now);
    return 0;
}

void FeatureEngine::Process(Clock::time_point now) {
    std::vector<uint8_t> command;
    // The swap empties m_command for the next command.
    command.swap(m_command);
    ++m_stats.commands;
    m_state.now = now;
    m_stats.lastRequest = command;
    if (IsCancelApdu(command)) {
        ++m_stats.cancels;
        if (m_pending.active) {
            // The waiting command and the cancel both end with 6F F8, so
            // whichever poll of the host takes which reply sees the cancel.
            m_pending.active = false;
            const auto& wait = m_pending.outcome.wait;
            if (wait && m_pending.waitingTouch) wait->Cancel();
            Queue(wait && wait->Done() ? wait->Reply()
                  : m_pending.outcome.waitTouch && !m_pending.outcome.onCancel.empty()
                      ? m_pending.outcome.onCancel
                      : StatusWordOnly(SW_CANCELLED));
            Queue(StatusWordOnly(SW_CANCELLED));
        } else {
            // With nothing waiting, the cancel itself is answered as done.
            Queue(StatusWordOnly(SW_OK));
        }
        return;
    }
    // A new command replaces whatever the key still held for the host: an
    // exchange the host gave up on must not answer the next one.
    m_replies.clear();
    m_sentOfFront = 0;
    m_seqOfFront = 0;
    // The handler never runs for a lost command.
    if (Spend(m_faults.resend)) {
        m_resendDue = true;  // the command is lost; the host must send it again
        return;
    }
    m_pending = Pending{};
    m_pending.active = true;
    // The handler runs at once; a delay fault only holds back when the outcome is released.
    m_pending.outcome = m_apdus.Handle(m_state, command.data(), command.size());
    m_pending.readyAt = now;
    if (Spend(m_faults.delay))
        m_pending.readyAt = now + std::chrono::milliseconds(m_faults.delayMs);
    // Called right away so that an immediate reply with no delay is queued before the host polls.
    Advance(now);
}

void FeatureEngine::Advance(Clock::time_point now) {
    if (!m_pending.active) return;
    const auto& wait = m_pending.outcome.wait;
    if (!m_pending.waitingTouch) {
        // Before readyAt the command still counts as working, which is status 1 in the wait frame.
        if (now < m_pending.readyAt) return;
        if (wait) {
            m_pending.waitingTouch = true;
            wait->Begin(now, m_touchTimeout);
        } else if (!m_pending.outcome.waitTouch) {
            m_pending.active = false;
            Queue(m_pending.outcome.reply);
            return;
        } else {
            m_pending.waitingTouch = true;
            // A plain touch wait keeps only its deadline, which is checked below on each Advance.
            m_pending.touchDeadline = now + m_touchTimeout;
        }
    }
    if (wait) {
        // The UserWait keeps its own time-outs, and Tick lets it catch up to now.
        wait->Tick(now);
        if (wait->Done()) {
            m_pending.active = false;
            Queue(wait->Reply());
        }
        return;
    }
    if (now >= m_pending.touchDeadline) {
        m_pending.active = false;
        Queue(m_pending.outcome.onTimeout);
    }
}

uint32_t FeatureEngine::GetFeature(uint8_t reportId, uint8_t* report, size_t len,
                                   Clock::time_point now) {
    ++m_stats.gets;
    // Byte 0 carries the report id and 64 bytes of frame follow, so 65 bytes are needed.
    if (len < 65) return kStatusGenFailure;
    // This fault returns before anything is written into the report.
    if (Spend(m_faults.featureErrors)) return kStatusSemTimeout;
    std::memset(report, 0, 65);
    report[0] = reportId;
    uint8_t* frame = report + 1;
    if (Spend(m_faults.badMark)) {
        std::memset(frame, 0x5A, 64);  // some other protocol's report
        return 0;
    }
    frame[0] = kMark;
    if (m_resendDue) {
        m_resendDue = false;
        // One C4 frame is sent per lost command, and clearing the flag lets the next poll go on
        // normally.
        frame[1] = 0xC4;
        return 0;
    }
    Advance(now);
    if (m_pending.active) {
        // Working or waiting for a touch: a wait frame, never zeros.
        ++m_stats.waitFrames;
        frame[1] = 0xC3;
        frame[2] = 1;
        // The status is 1 while delayed and before the touch wait begins. A UserWait gives its own
        // status byte, and a plain touch gives 2.
        frame[3] = !m_pending.waitingTouch  ? 1
                   : m_pending.outcome.wait ? m_pending.outcome.wait->Status()
                                            : 2;
        return 0;
    }
    if (m_replies.empty()) return 0;  // idle: an empty last frame
    // This fault is only considered at the start of a reply. Its first frame, and so every frame
    // after it, gets a number one higher.
    if (m_sentOfFront == 0 && Spend(m_faults.badSeq)) m_seqOfFront = 1;
    const std::vector<uint8_t>& reply = m_replies.front();
    const size_t chunk =
        reply.size() - m_sentOfFront < kData ? reply.size() - m_sentOfFront : kData;
    const bool more = m_sentOfFront + chunk < reply.size();
    frame[1] = static_cast<uint8_t>((m_seqOfFront & 0x0F) | (more ? 0x20 : 0x00));
    frame[2] = static_cast<uint8_t>(chunk);
    if (chunk != 0) std::memcpy(frame + 3, reply.data() + m_sentOfFront, chunk);
    if (more) {
        m_sentOfFront += chunk;
        ++m_seqOfFront;
    } else {
        m_replies.pop_front();
        m_sentOfFront = 0;
        m_seqOfFront = 0;
    }
    return 0;
}

bool FeatureEngine::Press(Clock::time_point now) {
    return Act(UserAction::Press, now);
}

bool FeatureEngine::Act(UserAction action, Clock::time_point now) {
    // Advance runs first so that a delayed command which has become ready can take this act.
    Advance(now);
    if (!m_pending.active || !m_pending.waitingTouch) return false;
    if (const auto& wait = m_pending.outcome.wait) {
        if (!wait->Act(action, now)) return false;
        if (action == UserAction::Press) ++m_state.touches;
        // If the act finished the wait, this queues its reply now.
        Advance(now);
        return true;
    }
    if (action != UserAction::Press) return false;
    ++m_state.touches;
    m_pending.active = false;
    // Without onTouch a touch answers with SW_OK alone.
    Queue(m_pending.outcome.onTouch ? m_pending.outcome.onTouch() : StatusWordOnly(SW_OK));
    return true;
}

void FeatureEngine::PowerCycle() {
    // Stats, faults and the touch timeout are kept.
    m_command.clear();
    m_nextSeq = 0;
    m_resendDue = false;
    m_pending = Pending{};
    m_replies.clear();
    m_sentOfFront = 0;
    m_seqOfFront = 0;
}

FeatureStats FeatureEngine::Snapshot() const {
    FeatureStats s = m_stats;
    s.pending = m_pending.active;
    s.waitingTouch = m_pending.active && m_pending.waitingTouch;
    return s;
}

}  // namespace keysim
