#include "StepScript.h"

#include <QApplication>
#include <QDateTime>
#include <QDialog>
#include <QThread>

#include "app/dialogs/MessageDialogBase.h"
#include "platform/WindowMessage.h"

StepScript::StepScript() : m_watch(std::make_unique<ModalWatch>()) {
    m_timer.setInterval(10);
    QObject::connect(&m_timer, &QTimer::timeout, [this] { Tick(); });
}

StepScript& StepScript::Step(const std::string& what, std::function<bool()> until,
                             std::function<void()> then) {
    m_steps.push_back({what, std::move(until), std::move(then)});
    return *this;
}

StepScript& StepScript::Do(const std::string& what, std::function<void()> then) {
    return Step(
        what, [] { return true; }, std::move(then));
}

// Hiding a dialog ends its modal loop, but the loop returns to the code that
// ran the dialog only once the current pass of the event loop is over: timers
// due together all fire in that pass, so a step could run right after the
// timer that closed the dialog, before the page has taken its outcome. The
// watch tells whether the last modal dialog to come or go went.
class StepScript::ModalWatch : public QObject {
  public:
    bool lastWentAway = false;

  protected:
    bool eventFilter(QObject* object, QEvent* event) override {
        const QEvent::Type type = event->type();
        if (type == QEvent::Show || type == QEvent::Hide) {
            auto* dialog = qobject_cast<QDialog*>(object);
            if (dialog && dialog->isWindow() && dialog->isModal())
                lastWentAway = type == QEvent::Hide;
        }
        return false;
    }
};

StepScript::~StepScript() = default;

bool StepScript::DialogEnding() const {
    if (!m_watch->lastWentAway) return false;
    // Every modal loop is a dialog's exec(): more loops than dialogs shown
    // means the one that went has not returned yet.
    int shown = 0;
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (widget->isVisible() && widget->isModal() && qobject_cast<QDialog*>(widget)) ++shown;
    return QThread::currentThread()->loopLevel() - m_baseLoopLevel > shown;
}

void StepScript::Tick() {
    if (m_failed) {
        // Unwind: close whatever is still open, top first.
        if (QWidget* modal = QApplication::activeModalWidget())
            if (auto* dialog = qobject_cast<QDialog*>(modal)) dialog->reject();
        return;
    }
    if (QDateTime::currentMSecsSinceEpoch() > m_deadline) {
        m_failed = true;
        m_stuck = m_next < m_steps.size() ? m_steps[m_next].what : "?";
        // What stood in the way.
        if (QWidget* modal = QApplication::activeModalWidget()) {
            m_stuck += std::string(" (on top: ") + modal->metaObject()->className();
            if (auto* message = qobject_cast<MessageDialogBase*>(modal))
                m_stuck += " \"" + message->Report().text.toStdString() + "\"";
            m_stuck += ")";
        }
        return;
    }
    // A step that closed a dialog: the next one waits until its caller has
    // seen the end (a later tick).
    while (m_next < m_steps.size() && !DialogEnding() && m_steps[m_next].until()) {
        // Advance first: a step may pump events that tick again.
        Entry& step = m_steps[m_next++];
        step.then();
    }
}

bool StepScript::Run(int ms) {
    m_deadline = QDateTime::currentMSecsSinceEpoch() + ms;
    m_baseLoopLevel = QThread::currentThread()->loopLevel();
    m_watch->lastWentAway = false;
    qApp->installEventFilter(m_watch.get());
    m_timer.start();
    tw::WaitProcessingEvents(
        [this] {
            return m_failed ? QApplication::activeModalWidget() == nullptr
                            : m_next >= m_steps.size();
        },
        -1);
    m_timer.stop();
    qApp->removeEventFilter(m_watch.get());
    // Let the last step's posted actions run.
    tw::WaitProcessingEvents([] { return false; }, 50);
    return !m_failed;
}
