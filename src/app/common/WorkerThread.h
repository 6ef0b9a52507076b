// Worker threads of the windows: always joinable, never detached, never
// killed. A worker notes when its body has returned, so that the UI thread
// can wait for it while it keeps answering events (a worker that sends to a
// window must be answered, or the two would wait for each other for ever).
#pragma once
#include <atomic>
#include <functional>
#include <memory>
#include <thread>

class WorkerThread {
  public:
    WorkerThread() = default;
    // Waits for a worker still running, as WaitThreadExit does.
    ~WorkerThread();
    WorkerThread(const WorkerThread&) = delete;
    WorkerThread& operator=(const WorkerThread&) = delete;

    // Runs `body` on a new thread. False when this worker has not been waited
    // for since its last start, or when no thread can be made.
    bool Start(std::function<void()> body);
    // Started and not yet waited for.
    bool IsStarted() const { return m_thread.joinable(); }
    // The body has returned (the thread may still be ending).
    bool HasFinished() const { return m_finished && m_finished->load(); }

  private:
    friend void WaitThreadExit(WorkerThread& worker);
    std::thread m_thread;
    std::shared_ptr<std::atomic<bool>> m_finished;
};

// Tests: while a hold is in place, every worker started meanwhile waits
// before its body runs, so that a test can act first (close the window that
// started it, say). Ending the hold lets them go.
class WorkerStartHold {
  public:
    WorkerStartHold();
    ~WorkerStartHold();
    WorkerStartHold(const WorkerStartHold&) = delete;
    WorkerStartHold& operator=(const WorkerStartHold&) = delete;
    void Release();
    // Workers waiting at the hold now.
    int Waiting() const;
};

// Waits until the worker's body has returned and joins the thread. On the
// application's thread the wait keeps processing events; a worker still
// running after 1.2 s is logged once and waited for all the same. A worker
// that was never started, or was already waited for, returns at once.
void WaitThreadExit(WorkerThread& worker);
