// Private window messages between threads. A worker never touches a widget:
// it posts a message (fire and forget) or sends one (waits for the window's
// answer) through a WindowHandle. Messages reach a window through a handler
// installed on it and are always run on the window's own thread, in nested
// modal loops too.
#pragma once
#include <QEvent>
#include <QObject>
#include <functional>
#include <memory>

#include "platform/WinTypes.h"

namespace tw {

using WindowMessageHandler = std::function<LRESULT(UINT msg, WPARAM wParam, LPARAM lParam)>;

// Makes `window` take window messages: each one is given to `handler` on the
// window's thread. The handler lives as long as the window. Installing a new
// handler replaces the old one.
void InstallMessageHandler(QObject* window, WindowMessageHandler handler);

// What a worker keeps to reach a window: made on the window's thread, copied
// freely, used from any thread. Once the window is destroyed the handle knows
// it (a raw pointer would not): posts are refused and sends answer 0, without
// touching the freed object.
class WindowHandle {
  public:
    WindowHandle() = default;
    // On the window's thread. Every handle of one window shares one target.
    explicit WindowHandle(QObject* window);

    bool IsAlive() const;

    struct Target;

  private:
    friend bool PostWindowMessage(const WindowHandle&, UINT, WPARAM, LPARAM);
    friend LRESULT SendWindowMessage(const WindowHandle&, UINT, WPARAM, LPARAM);
    std::shared_ptr<Target> m_target;
};

// Queues the message for the window and returns at once; false when there is
// no window (any more). Callable from any thread.
bool PostWindowMessage(const WindowHandle& window, UINT msg, WPARAM wParam, LPARAM lParam);

// Delivers the message and returns the handler's answer. On the window's own
// thread the handler runs at once; from another thread the call waits until
// the window's thread has run it. A window without a handler, or one that is
// destroyed before the message runs, answers 0 and releases the sender.
LRESULT SendWindowMessage(const WindowHandle& window, UINT msg, WPARAM wParam, LPARAM lParam);

// For a UI thread that must wait for a worker: keeps processing events (so
// the worker's sends are answered) until `finished` is true or `timeoutMs`
// milliseconds have passed. Returns whether `finished` became true.
bool WaitProcessingEvents(const std::function<bool()>& finished, int timeoutMs);

// The event that carries a message; exposed for tests and custom loops.
class WindowMessageEvent : public QEvent {
  public:
    struct Reply;
    WindowMessageEvent(UINT msg, WPARAM wParam, LPARAM lParam, std::shared_ptr<Reply> reply);
    ~WindowMessageEvent() override;

    static QEvent::Type EventType();

    UINT message() const { return msg_; }
    WPARAM wParam() const { return wParam_; }
    LPARAM lParam() const { return lParam_; }
    void setResult(LRESULT result) { result_ = result; }

  private:
    UINT msg_;
    WPARAM wParam_;
    LPARAM lParam_;
    LRESULT result_ = 0;
    std::shared_ptr<Reply> reply_;
};

}  // namespace tw
