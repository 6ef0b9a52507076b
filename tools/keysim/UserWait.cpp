/*
 * Builds the waits that commands hand to the fronts: one concrete wait for a single user action,
 * and decorators that wrap any wait. OneAction keeps its own deadline, set in Begin, and ends
 * through Finish when an accepted Act, a Tick past the deadline or a Cancel arrives; BasicWait
 * keeps only the first reply. ForwardingWait passes every call to the inner wait, so
 * StatusWordWait changes only Reply and TimeLimitWait only the timeout given to Begin. The factory
 * functions at the end return these as shared UserWait pointers, so decorators can be stacked.
 */
#include "UserWait.h"

#include <algorithm>

namespace keysim {
namespace {

// One action of the user: the button, or a finger ("no finger" then ends
// the wait as timed out).
class OneAction : public BasicWait {
  public:
    OneAction(uint8_t status, bool finger, std::function<std::vector<uint8_t>(UserAction)> onAction,
              std::vector<uint8_t> onTimeout, std::vector<uint8_t> onCancel,
              std::function<void()> onGiveUp)
        : m_status(status),
          m_finger(finger),
          m_onAction(std::move(onAction)),
          m_onTimeout(std::move(onTimeout)),
          m_onCancel(std::move(onCancel)),
          m_onGiveUp(std::move(onGiveUp)) {}

    // Tick and NextEvent read this deadline, so Begin is expected before the first Tick.
    void Begin(Clock::time_point now, std::chrono::milliseconds timeout) override {
        m_deadline = now + timeout;
    }
    uint8_t Status() const override { return m_status; }
    bool Act(UserAction action, Clock::time_point) override {
        // Refuses Lift, any action once done, and the wrong kind: with m_finger true a Press is
        // refused; with it false every finger action is refused, since (action == Press) is then
        // false and equals m_finger. A FingerBad on a finger wait passes and reaches onAction.
        if (Done() || action == UserAction::Lift || (action == UserAction::Press) == m_finger)
            return false;
        if (action == UserAction::FingerNone)
            GiveUp(m_onTimeout);
        else
            Finish(m_onAction(action));
        return true;
    }
    void Tick(Clock::time_point now) override {
        if (now >= m_deadline) GiveUp(m_onTimeout);
    }
    Clock::time_point NextEvent() const override { return m_deadline; }
    void Cancel() override { GiveUp(m_onCancel); }

  private:
    void GiveUp(const std::vector<uint8_t>& reply) {
        // Keeps onGiveUp to one call and never after an action finished the wait, for example a
        // Cancel that comes after the press was taken.
        if (Done()) return;
        if (m_onGiveUp) m_onGiveUp();
        Finish(reply);
    }

    uint8_t m_status;
    bool m_finger;
    std::function<std::vector<uint8_t>(UserAction)> m_onAction;
    std::vector<uint8_t> m_onTimeout;
    std::vector<uint8_t> m_onCancel;
    std::function<void()> m_onGiveUp;
    Clock::time_point m_deadline;
};

// Passes everything on to another wait; a decorator changes one thing.
class ForwardingWait : public UserWait {
  public:
    explicit ForwardingWait(std::shared_ptr<UserWait> inner) : m_inner(std::move(inner)) {}
    void Begin(Clock::time_point now, std::chrono::milliseconds timeout) override {
        m_inner->Begin(now, timeout);
    }
    uint8_t Status() const override { return m_inner->Status(); }
    bool Act(UserAction action, Clock::time_point now) override {
        return m_inner->Act(action, now);
    }
    void Tick(Clock::time_point now) override { m_inner->Tick(now); }
    Clock::time_point NextEvent() const override { return m_inner->NextEvent(); }
    void Cancel() override { m_inner->Cancel(); }
    bool Done() const override { return m_inner->Done(); }
    std::vector<uint8_t> Reply() const override { return m_inner->Reply(); }

  protected:
    std::shared_ptr<UserWait> m_inner;
};

// Appends a fixed status word to whatever reply the inner wait gives.
class StatusWordWait : public ForwardingWait {
  public:
    StatusWordWait(std::shared_ptr<UserWait> inner, uint16_t sw)
        : ForwardingWait(std::move(inner)), m_sw(sw) {}
    std::vector<uint8_t> Reply() const override {
        std::vector<uint8_t> r = m_inner->Reply();
        // The word goes high byte first: sw 0x9000 appends 90 then 00.
        r.push_back(static_cast<uint8_t>(m_sw >> 8));
        r.push_back(static_cast<uint8_t>(m_sw));
        return r;
    }

  private:
    uint16_t m_sw;
};

class TimeLimitWait : public ForwardingWait {
  public:
    TimeLimitWait(std::shared_ptr<UserWait> inner, std::chrono::milliseconds limit)
        : ForwardingWait(std::move(inner)), m_limit(limit) {}
    void Begin(Clock::time_point now, std::chrono::milliseconds timeout) override {
        // The inner wait gets the shorter of the two: a timeout of 30000 ms with a limit of 10000
        // ms sets its deadline 10 s after now.
        m_inner->Begin(now, std::min(timeout, m_limit));
    }

  private:
    std::chrono::milliseconds m_limit;
};

}  // namespace

std::shared_ptr<UserWait> WaitForOne(uint8_t status, bool finger,
                                     std::function<std::vector<uint8_t>(UserAction)> onAction,
                                     std::vector<uint8_t> onTimeout, std::vector<uint8_t> onCancel,
                                     std::function<void()> onGiveUp) {
    return std::make_shared<OneAction>(status, finger, std::move(onAction), std::move(onTimeout),
                                       std::move(onCancel), std::move(onGiveUp));
}

std::shared_ptr<UserWait> WaitForPress(std::function<std::vector<uint8_t>()> onPress,
                                       std::vector<uint8_t> onTimeout,
                                       std::vector<uint8_t> onCancel) {
    // A press-only wait: finger false, an adapter that drops the action argument, and no onGiveUp.
    return WaitForOne(
        WAIT_STATUS_PRESS, false, [onPress](UserAction) { return onPress(); }, std::move(onTimeout),
        std::move(onCancel));
}

std::shared_ptr<UserWait> AppendStatusWord(std::shared_ptr<UserWait> inner, uint16_t sw) {
    return std::make_shared<StatusWordWait>(std::move(inner), sw);
}

std::shared_ptr<UserWait> WithTimeLimit(std::shared_ptr<UserWait> inner,
                                        std::chrono::milliseconds limit) {
    return std::make_shared<TimeLimitWait>(std::move(inner), limit);
}

}  // namespace keysim
