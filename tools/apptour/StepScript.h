// A journey through the program's modal dialogs, as steps (wait for a state,
// then act) that a timer runs from inside whatever modal loop is open. Clicks
// that open a dialog are posted, so no step blocks. The offscreen tour and the
// tests that drive the real window both walk with it.
#pragma once
#include <QTimer>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class StepScript {
  public:
    StepScript();
    ~StepScript();
    // Once `until` holds, `then` runs (it must not block: post what opens a dialog).
    StepScript& Step(
        const std::string& what, std::function<bool()> until, std::function<void()> then = [] {});
    StepScript& Do(const std::string& what, std::function<void()> then);
    // Runs the steps; true when every one ran within `ms`. Otherwise the
    // open dialogs are closed and Stuck() names the step that never came.
    bool Run(int ms = 20000);
    std::string Stuck() const { return m_stuck; }

  private:
    class ModalWatch;
    void Tick();
    // A dialog has ended but the code that ran it has not yet seen its end.
    bool DialogEnding() const;
    struct Entry {
        std::string what;
        std::function<bool()> until;
        std::function<void()> then;
    };
    std::vector<Entry> m_steps;
    size_t m_next = 0;
    bool m_failed = false;
    std::string m_stuck;
    QTimer m_timer;
    qint64 m_deadline = 0;
    int m_baseLoopLevel = 0;  // the modal loops already running when Run began
    std::unique_ptr<ModalWatch> m_watch;
};
