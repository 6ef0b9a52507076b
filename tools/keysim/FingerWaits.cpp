/*
 * Implements the sensor's waits as UserWait objects. Capture is a small state machine: Waiting for
 * a finger, then Taken or Rejected while a sample is shown, then Lift, then Waiting again. Enough
 * good samples end it with onDone, while a time-out, "none" or a cancel ends it early. Act feeds
 * fingers into a queue, Tick moves the phases on at their event times, and Status reports the
 * phase as the sensor's status byte. WaitForFinger adapts a one-finger reply callback to
 * WaitForOne.
 */
#include "FingerWaits.h"

#include <deque>

namespace keysim {
namespace {

class Capture : public BasicWait {
  public:
    Capture(int samples, std::chrono::milliseconds showFor, bool holdsFingers,
            CaptureReplies replies)
        : m_needed(samples),
          m_showFor(showFor),
          m_holdsFingers(holdsFingers),
          m_replies(std::move(replies)) {}

    void Begin(Clock::time_point now, std::chrono::milliseconds timeout) override {
        m_timeout = timeout;
        StartWaiting(now);
    }
    uint8_t Status() const override {
        switch (m_phase) {
            case Phase::Taken:
                return FP_STATUS_TAKEN;
            case Phase::Lift:
                return FP_STATUS_LIFT;
            case Phase::Rejected:
                return FP_STATUS_REJECTED;
            default:
                return m_lifted ? FP_STATUS_LIFT : FP_STATUS_WAITING;
        }
    }
    bool Act(UserAction action, Clock::time_point now) override {
        // A press means nothing to the sensor, and a finished capture takes no more actions.
        if (Done() || action == UserAction::Press) return false;
        if (action == UserAction::Lift) return LiftFinger(now);
        if (action == UserAction::FingerNone) {
            Finish(m_replies.onTimeout);
            return true;
        }
        // Good or bad fingers are queued. One is taken at once only while waiting; otherwise it is
        // taken when the shown sample's phase ends.
        m_queued.push_back(action == UserAction::FingerGood);
        if (m_phase == Phase::Waiting) TakeQueued(now);
        return true;
    }
    void Tick(Clock::time_point now) override {
        // Each event is handled at its own time, not at now, so a late Tick replays the events in
        // order. With showFor 500 ms and a good sample at t=0, a Tick at t=1200 ends Taken at 500
        // and Lift at 1000, then waits from 1000 with a deadline counted from there.
        while (!Done() && now >= NextEvent()) {
            const Clock::time_point at = NextEvent();
            switch (m_phase) {
                case Phase::Waiting:
                    Finish(m_replies.onTimeout);
                    break;
                case Phase::Taken:
                    // Only good samples count towards the samples needed; a rejected one passes
                    // through Rejected and back to waiting.
                    if (m_captured == m_needed) {
                        Finish(m_replies.onDone());
                    } else {
                        m_phase = Phase::Lift;
                        m_phaseEnd = at + m_showFor;
                    }
                    break;
                default:
                    // Lift and Rejected both end by waiting for the next finger.
                    StartWaiting(at);
                    break;
            }
        }
    }
    Clock::time_point NextEvent() const override {
        return m_phase == Phase::Waiting ? m_deadline : m_phaseEnd;
    }
    void Cancel() override { Finish(m_replies.onCancel); }

  private:
    enum class Phase { Waiting, Taken, Lift, Rejected };

    void StartWaiting(Clock::time_point now, bool lifted = false) {
        m_phase = Phase::Waiting;
        m_lifted = lifted;
        // Each wait for a finger gets its own full timeout.
        m_deadline = now + m_timeout;
        TakeQueued(now);
    }
    void TakeQueued(Clock::time_point now) {
        if (m_queued.empty()) return;
        const bool good = m_queued.front();
        m_queued.pop_front();
        if (m_replies.onSample) m_replies.onSample(good);
        if (good) ++m_captured;
        // With held fingers the phase end is never reached, so Tick leaves the sample showing
        // until LiftFinger.
        m_phase = good ? Phase::Taken : Phase::Rejected;
        m_lifted = false;
        // A held finger's sample shows until the finger is lifted.
        m_phaseEnd = m_holdsFingers ? Clock::time_point::max() : now + m_showFor;
    }
    // A held finger is on the sensor for as long as its sample shows.
    bool FingerOn() const {
        return m_holdsFingers && (m_phase == Phase::Taken || m_phase == Phase::Rejected);
    }
    // The held finger leaves the sensor: the enrolment ends after its last
    // sample, or the sensor says so while it waits for the next finger.
    bool LiftFinger(Clock::time_point now) {
        if (!FingerOn()) return false;
        // Lifting the finger of the last good sample finishes the capture. Otherwise waiting
        // resumes, and it shows lift (04) only after a good sample.
        if (m_phase == Phase::Taken && m_captured == m_needed)
            Finish(m_replies.onDone());
        else
            StartWaiting(now, m_phase == Phase::Taken);
        return true;
    }

    const int m_needed;
    const std::chrono::milliseconds m_showFor;
    const bool m_holdsFingers;
    CaptureReplies m_replies;
    std::chrono::milliseconds m_timeout{30000};
    Phase m_phase = Phase::Waiting;
    Clock::time_point m_deadline;
    Clock::time_point m_phaseEnd;
    int m_captured = 0;
    std::deque<bool> m_queued;
    bool m_lifted = false;  // waiting after a held finger's sample was lifted
};

}  // namespace

std::shared_ptr<UserWait> CaptureSamples(int samples, std::chrono::milliseconds showFor,
                                         bool holdsFingers, CaptureReplies replies) {
    return std::make_shared<Capture>(samples, showFor, holdsFingers, std::move(replies));
}

std::shared_ptr<UserWait> WaitForFinger(uint8_t status,
                                        std::function<std::vector<uint8_t>(bool good)> onFinger,
                                        std::vector<uint8_t> onTimeout,
                                        std::vector<uint8_t> onCancel,
                                        std::function<void()> onGiveUp) {
    // Any action other than FingerGood counts as a bad finger.
    return WaitForOne(
        status, true, [onFinger](UserAction a) { return onFinger(a == UserAction::FingerGood); },
        std::move(onTimeout), std::move(onCancel), std::move(onGiveUp));
}

}  // namespace keysim
