#include "UserWait.h"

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

    void Begin(Clock::time_point now, std::chrono::milliseconds timeout) override {
        m_deadline = now + timeout;
    }
    uint8_t Status() const override { return m_status; }
    bool Act(UserAction action, Clock::time_point) override {
        if (Done() || (action == UserAction::Press) == m_finger) return false;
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

class StatusWordWait : public UserWait {
  public:
    StatusWordWait(std::shared_ptr<UserWait> inner, uint16_t sw)
        : m_inner(std::move(inner)), m_sw(sw) {}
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
    std::vector<uint8_t> Reply() const override {
        std::vector<uint8_t> r = m_inner->Reply();
        r.push_back(static_cast<uint8_t>(m_sw >> 8));
        r.push_back(static_cast<uint8_t>(m_sw));
        return r;
    }

  private:
    std::shared_ptr<UserWait> m_inner;
    uint16_t m_sw;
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
    return WaitForOne(
        WAIT_STATUS_PRESS, false, [onPress](UserAction) { return onPress(); }, std::move(onTimeout),
        std::move(onCancel));
}

std::shared_ptr<UserWait> AppendStatusWord(std::shared_ptr<UserWait> inner, uint16_t sw) {
    return std::make_shared<StatusWordWait>(std::move(inner), sw);
}

}  // namespace keysim
