// A command that waits for the user in steps of its own: a code that needs
// the button, a fingerprint capture of several samples. The front that
// carries the command (CTAPHID, feature reports, the card) starts it, asks
// it for the status byte to report while it waits (keep-alive, wait
// frame), hands it the user's actions, the host's cancel and the passing
// time, and sends its reply once it is done.
#pragma once
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace keysim {

using Clock = std::chrono::steady_clock;

// What the user does at the key: press its button, or put a finger on its
// sensor that the key knows, one it does not know, or none at all (the
// wait then ends as timed out); or lift a finger that a sensor holding
// fingers keeps (see FingerWaits.h).
enum class UserAction { Press, FingerGood, FingerBad, FingerNone, Lift };

class UserWait {
  public:
    virtual ~UserWait() = default;
    // The front starts waiting; timeout is how long the key waits for the
    // user at most.
    virtual void Begin(Clock::time_point now, std::chrono::milliseconds timeout) = 0;
    // The status byte reported while the wait goes on.
    virtual uint8_t Status() const = 0;
    // The user acts; true when the action was for this wait.
    virtual bool Act(UserAction action, Clock::time_point now) = 0;
    // Time passes.
    virtual void Tick(Clock::time_point now) = 0;
    // When Tick next has something to do.
    virtual Clock::time_point NextEvent() const = 0;
    // The host cancels the command.
    virtual void Cancel() = 0;
    virtual bool Done() const = 0;
    // The reply, once Done.
    virtual std::vector<uint8_t> Reply() const = 0;
};

// The common frame: done once Finish has given the reply.
class BasicWait : public UserWait {
  public:
    bool Done() const override { return m_done; }
    std::vector<uint8_t> Reply() const override { return m_reply; }

  protected:
    void Finish(std::vector<uint8_t> reply) {
        if (m_done) return;
        m_done = true;
        m_reply = std::move(reply);
    }

  private:
    bool m_done = false;
    std::vector<uint8_t> m_reply;
};

// Waits for one action of the user: a press of the button, or (finger) a
// finger on the sensor. onAction gives the reply; time-out, cancel and "no
// finger" give their fixed replies after onGiveUp.
std::shared_ptr<UserWait> WaitForOne(uint8_t status, bool finger,
                                     std::function<std::vector<uint8_t>(UserAction)> onAction,
                                     std::vector<uint8_t> onTimeout, std::vector<uint8_t> onCancel,
                                     std::function<void()> onGiveUp = {});

// Waits for one press of the button: onPress gives the reply then;
// time-out and cancel give their fixed replies.
std::shared_ptr<UserWait> WaitForPress(std::function<std::vector<uint8_t>()> onPress,
                                       std::vector<uint8_t> onTimeout,
                                       std::vector<uint8_t> onCancel);

// The same wait with a status word appended to whatever it replies.
std::shared_ptr<UserWait> AppendStatusWord(std::shared_ptr<UserWait> inner, uint16_t sw);
// The same wait, giving up after limit at the latest (the host asked for
// no longer).
std::shared_ptr<UserWait> WithTimeLimit(std::shared_ptr<UserWait> inner,
                                        std::chrono::milliseconds limit);

// The status byte of a wait for the button, as CTAPHID reports it.
constexpr uint8_t WAIT_STATUS_PRESS = 2;

}  // namespace keysim
