#include "UserWait.h"

namespace keysim {
namespace {

class PressWait : public BasicWait {
  public:
    PressWait(std::function<std::vector<uint8_t>()> onPress, std::vector<uint8_t> onTimeout,
              std::vector<uint8_t> onCancel)
        : m_onPress(std::move(onPress)),
          m_onTimeout(std::move(onTimeout)),
          m_onCancel(std::move(onCancel)) {}

    void Begin(Clock::time_point now, std::chrono::milliseconds timeout) override {
        m_deadline = now + timeout;
    }
    uint8_t Status() const override { return WAIT_STATUS_PRESS; }
    bool Act(UserAction action, Clock::time_point) override {
        if (action != UserAction::Press || Done()) return false;
        Finish(m_onPress());
        return true;
    }
    void Tick(Clock::time_point now) override {
        if (now >= m_deadline) Finish(m_onTimeout);
    }
    Clock::time_point NextEvent() const override { return m_deadline; }
    void Cancel() override { Finish(m_onCancel); }

  private:
    std::function<std::vector<uint8_t>()> m_onPress;
    std::vector<uint8_t> m_onTimeout;
    std::vector<uint8_t> m_onCancel;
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

std::shared_ptr<UserWait> WaitForPress(std::function<std::vector<uint8_t>()> onPress,
                                       std::vector<uint8_t> onTimeout,
                                       std::vector<uint8_t> onCancel) {
    return std::make_shared<PressWait>(std::move(onPress), std::move(onTimeout),
                                       std::move(onCancel));
}

std::shared_ptr<UserWait> AppendStatusWord(std::shared_ptr<UserWait> inner, uint16_t sw) {
    return std::make_shared<StatusWordWait>(std::move(inner), sw);
}

}  // namespace keysim
