// Waiting for a worker: events keep flowing, the body always runs to its
// end, and a worker is joined exactly once.
#include <gtest/gtest.h>

#include <QMetaObject>
#include <QObject>
#include <QTimer>
#include <atomic>
#include <thread>

#include "UiTestSupport.h"
#include "app/common/WorkerThread.h"

TEST(WaitThreadExit, AnswersTheWorkersMessagesWhileItWaits) {
    uitest::EnsureApp();
    QObject window;
    int handled = 0;
    WorkerThread worker;
    ASSERT_TRUE(worker.Start([&] {
        // Blocks until the UI thread has run the call, as a sent window
        // message does: a plain join would wait for ever.
        QMetaObject::invokeMethod(
            &window, [&] { ++handled; }, Qt::BlockingQueuedConnection);
    }));
    WaitThreadExit(worker);
    EXPECT_FALSE(worker.IsStarted());
    EXPECT_EQ(handled, 1);
}

TEST(WaitThreadExit, WaitsForTheBodyToEndItIsNeverCutShort) {
    uitest::EnsureApp();
    std::atomic<bool> release{false}, completed{false};
    // The worker ends only once a UI timer has fired during the wait.
    QTimer::singleShot(30, [&] { release = true; });
    WorkerThread worker;
    ASSERT_TRUE(worker.Start([&] {
        while (!release) std::this_thread::yield();
        completed = true;
    }));
    WaitThreadExit(worker);
    EXPECT_TRUE(completed);
}

TEST(WaitThreadExit, StartsOnceUntilWaitedForAndWorksOffTheUiThread) {
    uitest::EnsureApp();
    WorkerThread worker;
    WaitThreadExit(worker);  // never started: returns at once
    std::atomic<int> runs{0};
    ASSERT_TRUE(worker.Start([&] { ++runs; }));
    EXPECT_FALSE(worker.Start([&] { ++runs; }));  // still not waited for
    std::thread other([&] { WaitThreadExit(worker); });
    other.join();
    EXPECT_FALSE(worker.IsStarted());
    EXPECT_TRUE(worker.Start([&] { ++runs; }));
    WaitThreadExit(worker);
    WaitThreadExit(worker);  // a second wait does nothing
    EXPECT_EQ(runs.load(), 2);
}
