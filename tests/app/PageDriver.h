// Driving the pages of the real window from a test: the pages run modal
// dialogs, so a test describes its journey as steps (wait for a state, then
// act) that a timer runs from inside whatever modal loop is open. Clicks
// that open a dialog are posted, so no step blocks. Also: the page device
// calls counted, and the log ring read while the journey runs.
#pragma once
#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QTimer>
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "StepScript.h"
#include "app/monitor/DeviceApiTable.h"
#include "runtime/log/KaLogRingReader.h"

// The journey runner the offscreen tour walks with too.
using UiScript = StepScript;

// Runs `action` from the event loop, once the current step has returned.
void Later(std::function<void()> action);
// The dialog on top, if it is a T.
template <typename T>
T* Modal() {
    return qobject_cast<T*>(QApplication::activeModalWidget());
}
void ClickOn(QWidget* widget, QPoint at = QPoint(-1, -1));
void TypeInto(QLineEdit* edit, const QString& text);
// Posts a click on button `id` of `dialog`.
void PressLater(QWidget* dialog, int id);
// Types `pin` into the PIN dialog on top and posts a click on its OK.
void EnterPin(const QString& pin);
// The control `id` of `dialog`, a T.
template <typename T>
T* Item(QWidget* dialog, int id) {
    return dialog ? dialog->findChild<T*>(QStringLiteral("id%1").arg(id)) : nullptr;
}

// The FIDO and fingerprint page calls, each counted, around the real device
// API; in place while it lives.
class CountingFidoCalls {
  public:
    CountingFidoCalls();
    ~CountingFidoCalls();
    int Calls() const;
    // The name of the last call made.
    std::string Last() const;
    // Calls made while the window had no key (g_hDevice 0): after a removal
    // has been handled, none may follow. The last one's name.
    int CallsWithoutKey() const;
    std::string LastWithoutKey() const;
    // Calls made on the UI thread while nothing held the busy flag; the
    // last one's name.
    int UnguardedUiCalls() const;
    std::string LastUnguardedUi() const;
    // Runs before each real call with the call's name (on the calling
    // thread): a test may take the key away just then. Null: nothing.
    void BeforeCall(std::function<void(const std::string&)> hook);

    struct Log;

  private:
    std::shared_ptr<Log> m_log;
    std::unique_ptr<ScopedDeviceApi> m_scope;
};

// Reads this process's records from the machine-wide log ring while a test
// runs (without consuming them), so that a test can look for secrets.
class RingWatch {
  public:
    // Reads the ring of that section (the machine's own by default).
    explicit RingWatch(const char* section = KA_LOG_RING_SECTION);
    bool IsOpen() const { return m_open; }
    // Records of this process seen so far.
    const std::vector<std::string>& Texts();
    // The same records' source files, in the same order.
    const std::vector<std::string>& Sources();
    // Records that went by before they could be read.
    uint32_t Lost() const { return m_lost; }
    // Texts that hold `secret` as text or in hexadecimal.
    std::vector<std::string> Holding(const std::string& secret);

  private:
    void Poll();
    KaLogRingReader m_reader;
    bool m_open = false;
    uint32_t m_next = 0;
    uint32_t m_lost = 0;
    std::vector<std::string> m_texts;
    std::vector<std::string> m_sources;
    QTimer m_timer;
};
