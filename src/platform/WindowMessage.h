// Private window messages between threads. A worker never touches a widget:
// it posts a message (fire and forget) or sends one (waits for the window's
// answer) through a WindowHandle. Messages reach a window through a handler
// installed on it and are always run on the window's own thread, in nested
// modal loops too. What a message carries travels inside it as a value:
// wParam and lParam are plain numbers, never addresses.
#pragma once
#include <QEvent>
#include <QObject>
#include <functional>
#include <memory>
#include <type_traits>
#include <utility>

#include "platform/WinTypes.h"

namespace tw {

// One message: its id, two numbers and, for a message that carries data, a
// value of its own. The sender moves or copies its data in; the value lives
// and dies with the message, so whenever the message runs (or is dropped
// with its window) nobody reads memory the sender has changed or freed.
class WindowMessage {
  public:
    explicit WindowMessage(UINT msg, WPARAM wParam = 0, LPARAM lParam = 0)
        : msg_(msg), wParam_(wParam), lParam_(lParam) {}

    // A message that carries `value` (any movable type).
    template <class T>
    static WindowMessage Carrying(UINT msg, WPARAM wParam, T value) {
        WindowMessage message(msg, wParam);
        message.value_ = std::make_unique<Held<T>>(std::move(value));
        return message;
    }

    UINT message() const { return msg_; }
    WPARAM wParam() const { return wParam_; }
    LPARAM lParam() const { return lParam_; }

    // The message's value when it carries a T, else null. It belongs to the
    // message: the handler may read it or move it out.
    template <class T>
    T* Value() {
        auto* held = dynamic_cast<Held<T>*>(value_.get());
        return held ? &held->value : nullptr;
    }

  private:
    struct Holder {
        virtual ~Holder() = default;
    };
    template <class T>
    struct Held : Holder {
        static_assert(!std::is_pointer_v<T>, "a message carries a value, not an address");
        explicit Held(T v) : value(std::move(v)) {}
        T value;
    };

    UINT msg_;
    WPARAM wParam_;
    LPARAM lParam_;
    std::unique_ptr<Holder> value_;
};

using WindowMessageHandler = std::function<LRESULT(WindowMessage& message)>;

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
    friend bool PostWindowMessage(const WindowHandle&, WindowMessage);
    friend LRESULT SendWindowMessage(const WindowHandle&, WindowMessage);
    std::shared_ptr<Target> m_target;
};

// Queues the message for the window and returns at once; false when there is
// no window (any more), and the message's value goes with it. Callable from
// any thread.
bool PostWindowMessage(const WindowHandle& window, WindowMessage message);
inline bool PostWindowMessage(const WindowHandle& window, UINT msg, WPARAM wParam, LPARAM lParam) {
    return PostWindowMessage(window, WindowMessage(msg, wParam, lParam));
}

// Delivers the message and returns the handler's answer. On the window's own
// thread the handler runs at once; from another thread the call waits until
// the window's thread has run it. A window without a handler, or one that is
// destroyed before the message runs, answers 0 and releases the sender.
LRESULT SendWindowMessage(const WindowHandle& window, WindowMessage message);
inline LRESULT SendWindowMessage(const WindowHandle& window, UINT msg, WPARAM wParam,
                                 LPARAM lParam) {
    return SendWindowMessage(window, WindowMessage(msg, wParam, lParam));
}

// On the window's thread: runs now, in their order, the messages already
// queued for `window`. For a window that must take a worker's last word
// (queued once the worker has posted it) before it goes on.
void RunQueuedMessages(QObject* window);

// For a UI thread that must wait for a worker: keeps processing events (so
// the worker's sends are answered) until `finished` is true or `timeoutMs`
// milliseconds have passed. Returns whether `finished` became true.
bool WaitProcessingEvents(const std::function<bool()>& finished, int timeoutMs);

// The event that carries a message; exposed for tests and custom loops.
// The sender of a sent message is released in the event's destructor, so it
// goes on whether the message ran or was dropped with its window.
class WindowMessageEvent : public QEvent {
  public:
    struct Reply;
    WindowMessageEvent(WindowMessage message, std::shared_ptr<Reply> reply);
    ~WindowMessageEvent() override;

    static QEvent::Type EventType();

    WindowMessage& message() { return message_; }
    void setResult(LRESULT result) { result_ = result; }

  private:
    WindowMessage message_;
    LRESULT result_ = 0;
    std::shared_ptr<Reply> reply_;
};

}  // namespace tw
