#include "platform/WindowMessage.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QThread>
#include <QVariant>
#include <condition_variable>
#include <mutex>

namespace tw {

// Shared by a sender and its event: the event fills it when it is consumed or
// discarded, so a sender is released whatever happens to the window.
struct WindowMessageEvent::Reply {
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    LRESULT result = 0;
};

namespace {

class MessageHandlerFilter : public QObject {
  public:
    MessageHandlerFilter(QObject* window, WindowMessageHandler handler)
        : QObject(window), handler_(std::move(handler)) {}

    void setHandler(WindowMessageHandler handler) { handler_ = std::move(handler); }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != WindowMessageEvent::EventType() || watched != parent()) return false;
        auto* message = static_cast<WindowMessageEvent*>(event);
        if (handler_) message->setResult(handler_(message->message()));
        return true;
    }

  private:
    WindowMessageHandler handler_;
};

const char kFilterProperty[] = "tw_messageHandlerFilter";

}  // namespace

WindowMessageEvent::WindowMessageEvent(WindowMessage message, std::shared_ptr<Reply> reply)
    : QEvent(EventType()), message_(std::move(message)), reply_(std::move(reply)) {}

WindowMessageEvent::~WindowMessageEvent() {
    if (!reply_) return;
    std::lock_guard<std::mutex> lock(reply_->mutex);
    reply_->result = result_;
    reply_->finished = true;
    reply_->done.notify_all();
}

QEvent::Type WindowMessageEvent::EventType() {
    static const QEvent::Type type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}

void InstallMessageHandler(QObject* window, WindowMessageHandler handler) {
    if (!window) return;
    auto* existing = window->property(kFilterProperty).value<QObject*>();
    if (auto* filter = dynamic_cast<MessageHandlerFilter*>(existing)) {
        filter->setHandler(std::move(handler));
        return;
    }
    auto* filter = new MessageHandlerFilter(window, std::move(handler));
    window->installEventFilter(filter);
    window->setProperty(kFilterProperty, QVariant::fromValue<QObject*>(filter));
}

// The window as its handles see it. The anchor, a child of the window, clears
// the pointer under the lock when the window goes; a post or send holds the
// lock while it queues, so it never queues for a window being destroyed. What
// is queued before that is discarded (and its sender released) by the
// window's own destruction.
struct WindowHandle::Target {
    std::mutex lock;
    QObject* window = nullptr;
};

namespace {

class TargetAnchor : public QObject {
  public:
    TargetAnchor(QObject* window, std::shared_ptr<WindowHandle::Target> target)
        : QObject(window), target_(std::move(target)) {
        target_->window = window;
    }
    ~TargetAnchor() override {
        std::lock_guard<std::mutex> guard(target_->lock);
        target_->window = nullptr;
    }
    const std::shared_ptr<WindowHandle::Target>& target() const { return target_; }

  private:
    std::shared_ptr<WindowHandle::Target> target_;
};

const char kAnchorProperty[] = "tw_windowHandleAnchor";

}  // namespace

WindowHandle::WindowHandle(QObject* window) {
    if (!window) return;
    auto* existing = window->property(kAnchorProperty).value<QObject*>();
    if (auto* anchor = dynamic_cast<TargetAnchor*>(existing)) {
        m_target = anchor->target();
        return;
    }
    m_target = std::make_shared<Target>();
    auto* anchor = new TargetAnchor(window, m_target);
    window->setProperty(kAnchorProperty, QVariant::fromValue<QObject*>(anchor));
}

bool WindowHandle::IsAlive() const {
    if (!m_target) return false;
    std::lock_guard<std::mutex> guard(m_target->lock);
    return m_target->window != nullptr;
}

bool PostWindowMessage(const WindowHandle& handle, WindowMessage message) {
    if (!handle.m_target) return false;
    std::lock_guard<std::mutex> guard(handle.m_target->lock);
    if (!handle.m_target->window) return false;
    QCoreApplication::postEvent(handle.m_target->window,
                                new WindowMessageEvent(std::move(message), nullptr));
    return true;
}

LRESULT SendWindowMessage(const WindowHandle& handle, WindowMessage message) {
    if (!handle.m_target) return 0;
    auto reply = std::make_shared<WindowMessageEvent::Reply>();
    {
        std::unique_lock<std::mutex> guard(handle.m_target->lock);
        QObject* window = handle.m_target->window;
        if (!window) return 0;
        if (window->thread() == QThread::currentThread()) {
            // The window cannot go away under its own thread's feet while the
            // handler runs; the lock is not needed (and must not be held: the
            // handler may destroy windows).
            guard.unlock();
            {
                WindowMessageEvent event(std::move(message), reply);
                QCoreApplication::sendEvent(window, &event);
            }
            return reply->result;
        }
        // Without a running application nobody would ever answer.
        if (!QCoreApplication::instance() || QCoreApplication::closingDown()) return 0;
        QCoreApplication::postEvent(window, new WindowMessageEvent(std::move(message), reply));
    }
    std::unique_lock<std::mutex> lock(reply->mutex);
    reply->done.wait(lock, [&] { return reply->finished; });
    return reply->result;
}

void RunQueuedMessages(QObject* window) {
    if (window) QCoreApplication::sendPostedEvents(window, WindowMessageEvent::EventType());
}

bool WaitProcessingEvents(const std::function<bool()>& finished, int timeoutMs) {
    QDeadlineTimer deadline(timeoutMs < 0 ? QDeadlineTimer::Forever : QDeadlineTimer(timeoutMs));
    while (!finished()) {
        if (deadline.hasExpired()) return false;
        // Short slices: the worker's progress is not itself an event here.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(1);
    }
    return true;
}

}  // namespace tw
