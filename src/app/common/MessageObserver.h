// What the message dialogs show, told to an observer when each one opens, so
// that tests driving the whole program can read and answer them. Without an
// observer the dialogs simply wait for the user.
#pragma once
#include <QDialog>
#include <QString>
#include <QStringList>
#include <functional>

namespace tw {

struct MessageReport {
    QString dialog;       // "CCommonMsg", "CPostMsg" or "CSystemTips"
    QString title;        // as shown
    QString text;         // the message as shown
    QString detail;       // further text (the notice's steps), else empty
    QStringList buttons;  // captions in order: the first gives IDOK, a second IDCANCEL
};

// Runs on the UI thread once the dialog is on screen and its modal loop runs.
// Its answer: 0 leaves the dialog open (to the user, or to clicks the
// observer makes itself); any other value ends the dialog with that code, as
// the matching button would.
using MessageObserver = std::function<int(QDialog& dialog, const MessageReport& report)>;

// Installs the observer (an empty one removes it) and returns the previous one.
MessageObserver SetMessageObserver(MessageObserver observer);

// Tells the observer, if any, and returns its answer (0 without one).
int NotifyMessageObserver(QDialog& dialog, const MessageReport& report);

// An observer for the length of a scope.
class ScopedMessageObserver {
  public:
    explicit ScopedMessageObserver(MessageObserver observer)
        : m_previous(SetMessageObserver(std::move(observer))) {}
    ~ScopedMessageObserver() { SetMessageObserver(std::move(m_previous)); }
    ScopedMessageObserver(const ScopedMessageObserver&) = delete;
    ScopedMessageObserver& operator=(const ScopedMessageObserver&) = delete;

  private:
    MessageObserver m_previous;
};

}  // namespace tw
