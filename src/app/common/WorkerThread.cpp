#include "app/common/WorkerThread.h"

#include <QCoreApplication>
#include <QThread>
#include <condition_variable>
#include <mutex>
#include <system_error>

#include "platform/WindowMessage.h"
#include "runtime/KaLog.h"

namespace {

// Forty polls of 30 ms: when a worker that outlives this is worth a log line.
constexpr int kPatienceMs = 40 * 30;

// The tests' hold on new workers.
struct StartHold {
    std::mutex lock;
    std::condition_variable released;
    bool held = false;
    int waiting = 0;
};

StartHold& Hold() {
    static StartHold hold;
    return hold;
}

void PassStartHold() {
    StartHold& hold = Hold();
    std::unique_lock<std::mutex> guard(hold.lock);
    if (!hold.held) return;
    ++hold.waiting;
    hold.released.wait(guard, [&hold] { return !hold.held; });
    --hold.waiting;
}

}  // namespace

WorkerStartHold::WorkerStartHold() {
    std::lock_guard<std::mutex> guard(Hold().lock);
    Hold().held = true;
}

WorkerStartHold::~WorkerStartHold() {
    Release();
}

void WorkerStartHold::Release() {
    {
        std::lock_guard<std::mutex> guard(Hold().lock);
        Hold().held = false;
    }
    Hold().released.notify_all();
}

int WorkerStartHold::Waiting() const {
    std::lock_guard<std::mutex> guard(Hold().lock);
    return Hold().waiting;
}

WorkerThread::~WorkerThread() {
    WaitThreadExit(*this);
}

bool WorkerThread::Start(std::function<void()> body) {
    if (m_thread.joinable() || !body) return false;
    auto finished = std::make_shared<std::atomic<bool>>(false);
    try {
        m_thread = std::thread([finished, body = std::move(body)] {
            PassStartHold();
            body();
            finished->store(true);
        });
    } catch (const std::system_error& error) {
        LogPrintf(LOG_LEVEL_FAILURE, __FILE__, __LINE__, "WorkerThread::Start failed: %s",
                  error.what());
        return false;
    }
    m_finished = std::move(finished);
    return true;
}

void WaitThreadExit(WorkerThread& worker) {
    if (!worker.m_thread.joinable()) return;
    // A thread cannot join itself: a body that waits for its own worker
    // leaves the join to the owner.
    if (worker.m_thread.get_id() == std::this_thread::get_id()) return;
    if (QCoreApplication::instance() && QThread::currentThread() == qApp->thread()) {
        const auto finished = worker.m_finished;
        auto done = [&finished] { return finished->load(); };
        if (!tw::WaitProcessingEvents(done, kPatienceMs)) {
            LogPrintf(LOG_LEVEL_TRACE, __FILE__, __LINE__,
                      "WaitThreadExit: the worker still runs after %d ms; waiting for it to end",
                      kPatienceMs);
            tw::WaitProcessingEvents(done, -1);
        }
        // An event answered meanwhile may have waited for this worker too.
        if (!worker.m_thread.joinable()) return;
    }
    worker.m_thread.join();
    worker.m_finished.reset();
}
