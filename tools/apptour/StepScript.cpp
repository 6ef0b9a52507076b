#include "StepScript.h"

#include <QApplication>
#include <QDateTime>
#include <QDialog>

#include "app/dialogs/MessageDialogBase.h"
#include "platform/WindowMessage.h"

StepScript::StepScript() {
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
    while (m_next < m_steps.size() && m_steps[m_next].until()) {
        // Advance first: a step may pump events that tick again.
        Entry& step = m_steps[m_next++];
        step.then();
    }
}

bool StepScript::Run(int ms) {
    m_deadline = QDateTime::currentMSecsSinceEpoch() + ms;
    m_timer.start();
    tw::WaitProcessingEvents(
        [this] {
            return m_failed ? QApplication::activeModalWidget() == nullptr
                            : m_next >= m_steps.size();
        },
        -1);
    m_timer.stop();
    // Let the last step's posted actions run.
    tw::WaitProcessingEvents([] { return false; }, 50);
    return !m_failed;
}
