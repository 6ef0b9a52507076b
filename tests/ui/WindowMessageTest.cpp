// Messages from worker threads reach a window once each, on the window's
// thread, while that thread sits in a nested modal loop or waits for the
// worker; senders are always released; what a message carries is its own.
#include <gtest/gtest.h>

#include <QDialog>
#include <QEventLoop>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "UiTestSupport.h"
#include "platform/WindowMessage.h"

namespace {

// Ids above WM_USER, so handlers can tell the test's own messages from any others.
constexpr UINT WM_TEST_POSTED = WM_USER + 0x70;
constexpr UINT WM_TEST_SENT = WM_USER + 0x71;

}  // namespace

TEST(WindowMessage, EveryMessageArrivesOnceDuringNestedModalLoop) {
    uitest::EnsureApp();
    QObject window;
    const tw::WindowHandle handle(&window);
    std::map<WPARAM, int> received;
    bool offThread = false;
    // Records whether the handler ever ran off the window's thread and counts each test message by
    // its wParam. The reply, wParam*2+lParam, lets a sender check that it got the answer to its
    // own message.
    tw::InstallMessageHandler(&window, [&](tw::WindowMessage& m) -> LRESULT {
        if (QThread::currentThread() != window.thread()) offThread = true;
        // Other messages get -1 and are not counted, so only test traffic reaches received.
        if (m.message() != WM_TEST_POSTED && m.message() != WM_TEST_SENT) return -1;
        ++received[m.wParam()];
        return static_cast<LRESULT>(m.wParam()) * 2 + m.lParam();
    });

    constexpr int kThreads = 4;
    constexpr int kPerThread = 300;
    std::atomic<int> finished{0};
    std::atomic<int> badReplies{0};
    std::vector<std::thread> workers;

    QEventLoop outer;
    // The zero-delay shot runs only once outer.exec() is running, so the dialog's exec() below is
    // a loop nested inside it and every worker message arrives during that nested loop.
    QTimer::singleShot(0, [&] {
        QDialog modal;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            // Polling every 5 ms closes the dialog once all four workers have finished.
            if (finished == kThreads) modal.accept();
        });
        poll.start(5);
        for (int t = 0; t < kThreads; ++t) {
            workers.emplace_back([&, t] {
                for (int i = 0; i < kPerThread; ++i) {
                    // Ids t*10000+i are distinct because i stays below 300; each thread sends its
                    // 150 odd-numbered messages and posts its 150 even-numbered ones.
                    const WPARAM id = static_cast<WPARAM>(t * 10000 + i);
                    if (i % 2) {
                        // A reply of id*2+1 shows the handler saw this message's own wParam and
                        // its lParam of 1.
                        if (tw::SendWindowMessage(handle, WM_TEST_SENT, id, 1) !=
                            static_cast<LRESULT>(id) * 2 + 1)
                            ++badReplies;
                    } else {
                        tw::PostWindowMessage(handle, WM_TEST_POSTED, id, 0);
                    }
                }
                ++finished;
            });
        }
        modal.exec();  // the nested modal loop
        outer.quit();
    });
    outer.exec();
    for (auto& worker : workers) worker.join();
    uitest::Settle();  // posts that came after the last send

    EXPECT_FALSE(offThread);
    EXPECT_EQ(badReplies.load(), 0);
    // 1200 distinct ids prove every message arrived, and a count of 1 for each proves none arrived
    // twice.
    ASSERT_EQ(received.size(), static_cast<size_t>(kThreads * kPerThread));
    for (const auto& [id, count] : received) EXPECT_EQ(count, 1) << "message " << id;
}

TEST(WindowMessage, WaitingUiThreadStillAnswersSends) {
    uitest::EnsureApp();
    QObject window;
    const tw::WindowHandle handle(&window);
    int handled = 0;
    // Each call returns the running count, so 50 sends leave handled at 50.
    tw::InstallMessageHandler(&window, [&](tw::WindowMessage&) -> LRESULT { return ++handled; });
    std::atomic<bool> done{false};
    std::thread worker([&] {
        for (int i = 0; i < 50; ++i) tw::SendWindowMessage(handle, WM_TEST_SENT, 0, 0);
        done = true;
    });
    // Without processing events here the worker's first send would never return.
    EXPECT_TRUE(tw::WaitProcessingEvents([&] { return done.load(); }, 20000));
    worker.join();
    EXPECT_EQ(handled, 50);
}

TEST(WindowMessage, SendOnOwnThreadRunsAtOnce) {
    uitest::EnsureApp();
    QObject window;
    const tw::WindowHandle handle(&window);
    bool ran = false;
    tw::InstallMessageHandler(&window, [&](tw::WindowMessage& m) -> LRESULT {
        ran = true;
        return m.message() == WM_TEST_SENT ? static_cast<LRESULT>(m.wParam()) + 7 : 0;
    });
    // On the window's own thread the send calls the handler directly, with no event loop running,
    // and returns 5+7.
    EXPECT_EQ(tw::SendWindowMessage(handle, WM_TEST_SENT, 5, 0), 12);
    EXPECT_TRUE(ran);
    // A default WindowHandle targets no window: a send returns 0 and a post reports failure.
    EXPECT_EQ(tw::SendWindowMessage(tw::WindowHandle(), WM_TEST_SENT, 5, 0), 0);
    EXPECT_FALSE(tw::PostWindowMessage(tw::WindowHandle(), WM_TEST_POSTED, 0, 0));
}

TEST(WindowMessage, WindowWithoutHandlerReleasesSender) {
    uitest::EnsureApp();
    QObject window;
    const tw::WindowHandle handle(&window);
    std::atomic<LRESULT> result{-1};
    std::atomic<bool> done{false};
    std::thread worker([&] {
        // With no handler installed the send must still come back, and its result is 0.
        result = tw::SendWindowMessage(handle, WM_TEST_SENT, 1, 1);
        done = true;
    });
    EXPECT_TRUE(tw::WaitProcessingEvents([&] { return done.load(); }, 20000));
    worker.join();
    EXPECT_EQ(result.load(), 0);
}

TEST(WindowMessage, WindowDestroyedBeforeTheMessageRunsReleasesSender) {
    uitest::EnsureApp();
    QObject first;
    auto* second = new QObject;
    const tw::WindowHandle firstHandle(&first), secondHandle(second);
    bool secondHandled = false;
    tw::InstallMessageHandler(second, [&](tw::WindowMessage&) -> LRESULT {
        secondHandled = true;
        return 99;
    });
    std::atomic<bool> aboutToSend{false};
    // Blocks the UI thread until the worker has flagged that its send is next, then waits 100 ms
    // so that send is queued for second before second is deleted.
    tw::InstallMessageHandler(&first, [&](tw::WindowMessage&) -> LRESULT {
        // Runs on the UI thread while the worker queues its send for `second`.
        while (!aboutToSend) QThread::msleep(1);
        QThread::msleep(100);
        delete second;
        return 0;
    });
    std::atomic<LRESULT> result{-1};
    std::atomic<bool> done{false};
    std::thread worker([&] {
        // The post makes the UI thread, inside WaitProcessingEvents, run first's handler, which
        // deletes second while the send is still pending.
        tw::PostWindowMessage(firstHandle, WM_TEST_POSTED, 0, 0);
        aboutToSend = true;
        result = tw::SendWindowMessage(secondHandle, WM_TEST_SENT, 0, 0);
        done = true;
    });
    EXPECT_TRUE(tw::WaitProcessingEvents([&] { return done.load(); }, 20000));
    worker.join();
    // The queued send never runs on the deleted window, yet the sender is released with 0.
    EXPECT_FALSE(secondHandled);
    EXPECT_EQ(result.load(), 0);
}

TEST(WindowMessage, HandlerRunningAModalDialogHoldsItsSenderUntilClosed) {
    uitest::EnsureApp();
    QObject window;
    const tw::WindowHandle handle(&window);
    constexpr UINT WM_TEST_MODAL = WM_USER + 0x72;
    std::atomic<bool> senderReturned{false};
    std::atomic<int> postsSeenWhileModal{0};
    std::atomic<bool> modalOpen{false};
    // For WM_TEST_MODAL the handler runs its own modal dialog; any other message that arrives
    // while that dialog is open counts as a post seen during it.
    tw::InstallMessageHandler(&window, [&](tw::WindowMessage& m) -> LRESULT {
        if (m.message() == WM_TEST_MODAL) {
            QDialog notice;
            QTimer poll;
            QObject::connect(&poll, &QTimer::timeout, [&] {
                // Other messages keep arriving while the notice is open, and
                // the sender is still waiting.
                EXPECT_FALSE(senderReturned.load());
                // The notice closes after five such posts, and until then the sender must still be
                // blocked.
                if (postsSeenWhileModal >= 5) notice.accept();
            });
            poll.start(5);
            modalOpen = true;
            notice.exec();
            modalOpen = false;
            // Returned only after the dialog closes; this is the value the sender receives.
            return 7;
        }
        if (modalOpen) ++postsSeenWhileModal;
        return 0;
    });
    std::atomic<LRESULT> result{0};
    std::thread sender([&] {
        result = tw::SendWindowMessage(handle, WM_TEST_MODAL, 0, 0);
        senderReturned = true;
    });
    std::thread poster([&] {
        while (!modalOpen) QThread::msleep(1);
        for (int i = 0; i < 20; ++i) {
            tw::PostWindowMessage(handle, WM_TEST_POSTED, 0, 0);
            QThread::msleep(2);
        }
    });
    // The UI thread processes events until the sender is released, which can happen only after the
    // notice closes.
    EXPECT_TRUE(tw::WaitProcessingEvents([&] { return senderReturned.load(); }, 20000));
    sender.join();
    poster.join();
    // Runs any posts from the poster still queued after the notice closed.
    uitest::Settle();
    EXPECT_EQ(result.load(), 7);
    EXPECT_GT(postsSeenWhileModal.load(), 0);
}

TEST(WindowMessage, HandleOutlivesItsWindow) {
    uitest::EnsureApp();
    auto* window = new QObject;
    int handled = 0;
    tw::InstallMessageHandler(window, [&](tw::WindowMessage&) -> LRESULT { return ++handled; });
    const tw::WindowHandle handle(window);
    // Two handles made from one window share its target, so both report the window gone.
    const tw::WindowHandle again(window);  // one target per window
    EXPECT_TRUE(handle.IsAlive());
    EXPECT_TRUE(tw::PostWindowMessage(handle, WM_TEST_POSTED, 0, 0));
    delete window;  // the queued post goes with it
    uitest::Settle();
    // The post queued before the delete is never handled.
    EXPECT_EQ(handled, 0);
    EXPECT_FALSE(handle.IsAlive());
    EXPECT_FALSE(again.IsAlive());

    // A worker that kept the handle neither touches the freed window nor waits.
    std::atomic<LRESULT> sent{-1};
    // Starts true so that a false afterwards can only come from the call.
    std::atomic<bool> posted{true};
    // Calls on a dead handle from another thread must return at once; a blocked send would keep
    // join() from returning.
    std::thread worker([&] {
        posted = tw::PostWindowMessage(handle, WM_TEST_POSTED, 0, 0);
        sent = tw::SendWindowMessage(handle, WM_TEST_SENT, 0, 0);
    });
    worker.join();
    EXPECT_FALSE(posted.load());
    EXPECT_EQ(sent.load(), 0);
}

TEST(WindowMessage, WindowDestroyedWhileWorkersPostReleasesEveryone) {
    uitest::EnsureApp();
    auto* window = new QObject;
    std::atomic<int> handled{0};
    tw::InstallMessageHandler(window, [&](tw::WindowMessage&) -> LRESULT { return ++handled; });
    const tw::WindowHandle handle(window);
    std::atomic<bool> stop{false};
    std::vector<std::thread> workers;
    // Thread 0 posts with a 100 µs pause; threads 1 and 2 send back to back, each blocking until
    // answered.
    for (int t = 0; t < 3; ++t)
        workers.emplace_back([&, t] {
            while (!stop) {
                if (t == 0) {
                    tw::PostWindowMessage(handle, WM_TEST_POSTED, 0, 0);
                    QThread::usleep(100);
                } else
                    tw::SendWindowMessage(handle, WM_TEST_SENT, 0, 0);
            }
        });
    // Deleting only after more than 50 messages were handled makes sure traffic is flowing when
    // the window goes.
    EXPECT_TRUE(tw::WaitProcessingEvents([&] { return handled.load() > 50; }, 20000));
    delete window;
    // Every sender returns although nobody will answer any more.
    QThread::msleep(20);
    // The workers keep calling against the destroyed window until stopped, and join() returns only
    // if each of those calls came back.
    stop = true;
    for (auto& worker : workers) worker.join();
    EXPECT_FALSE(handle.IsAlive());
}

namespace {

// A value whose copies all share one counter, so a test sees when the last
// one is gone.
struct Tracked {
    std::string text;
    // Every copy of a Tracked shares this pointer, so alive.use_count() is the number of live
    // copies.
    std::shared_ptr<int> alive = std::make_shared<int>(0);
};

}  // namespace

TEST(WindowMessage, APostedValueIsTheMessagesOwnWhateverItsSenderDoesAfter) {
    uitest::EnsureApp();
    QObject window;
    const tw::WindowHandle handle(&window);
    std::vector<std::string> texts;
    std::unique_ptr<std::vector<int>> list;
    int withoutValue = 0;
    tw::InstallMessageHandler(&window, [&](tw::WindowMessage& m) -> LRESULT {
        // Value<T>() gives a pointer only when the message carries a T and null otherwise, so each
        // message is sorted by what it carries.
        if (const Tracked* tracked = m.Value<Tracked>()) texts.push_back(tracked->text);
        // A move-only value is the handler's to take.
        if (auto* taken = m.Value<std::unique_ptr<std::vector<int>>>()) list = std::move(*taken);
        if (m.Value<Tracked>() == nullptr &&
            m.Value<std::unique_ptr<std::vector<int>>>() == nullptr)
            ++withoutValue;
        return 0;
    });
    std::thread sender([&] {
        // The first message is expected still to read "as posted" after the sender overwrites its
        // copy, which holds only if the message kept its own value.
        Tracked tracked{"as posted"};
        tw::PostWindowMessage(handle, tw::WindowMessage::Carrying(WM_TEST_POSTED, 0, tracked));
        // The sender reuses its copy, then frees it, before the window runs.
        tracked.text.assign(64, 'x');
        tw::PostWindowMessage(handle, tw::WindowMessage::Carrying(WM_TEST_POSTED, 1, tracked));
        auto numbers = std::make_unique<std::vector<int>>(std::vector<int>{1, 2, 3});
        // The unique_ptr is moved into the message, and the handler moves it out into list.
        tw::PostWindowMessage(handle,
                              tw::WindowMessage::Carrying(WM_TEST_POSTED, 2, std::move(numbers)));
        // This plain post carries no value and is the only one counted in withoutValue.
        tw::PostWindowMessage(handle, WM_TEST_POSTED, 3, 0);
    });
    sender.join();
    // All four posts are handled here, in posting order, after the sender has ended.
    uitest::Settle();
    EXPECT_EQ(texts, (std::vector<std::string>{"as posted", std::string(64, 'x')}));
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(*list, (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(withoutValue, 1);
}

TEST(WindowMessage, AValueGoesWithItsMessageWhenNobodyTakesIt) {
    uitest::EnsureApp();
    Tracked tracked{"dropped"};
    auto* window = new QObject;
    int handled = 0;
    tw::InstallMessageHandler(window, [&](tw::WindowMessage&) -> LRESULT { return ++handled; });
    const tw::WindowHandle handle(window);
    ASSERT_TRUE(
        tw::PostWindowMessage(handle, tw::WindowMessage::Carrying(WM_TEST_POSTED, 0, tracked)));
    EXPECT_EQ(tracked.alive.use_count(), 2);  // the queued message's copy
    delete window;                            // the queued message goes with its window
    EXPECT_EQ(tracked.alive.use_count(), 1);
    // A post to the destroyed window fails and keeps no copy, so the count stays at 1.
    EXPECT_FALSE(
        tw::PostWindowMessage(handle, tw::WindowMessage::Carrying(WM_TEST_POSTED, 0, tracked)));
    EXPECT_EQ(tracked.alive.use_count(), 1);
    uitest::Settle();
    // Settling afterwards shows the dropped message never runs.
    EXPECT_EQ(handled, 0);
}

TEST(WindowMessage, AQueuedWordIsTakenFirstWhenTheWindowAsks) {
    uitest::EnsureApp();
    QObject window, other;
    const tw::WindowHandle handle(&window), otherHandle(&other);
    std::vector<WPARAM> order;
    tw::InstallMessageHandler(&window, [&](tw::WindowMessage& m) -> LRESULT {
        order.push_back(m.wParam());
        return 0;
    });
    int otherHandled = 0;
    tw::InstallMessageHandler(&other,
                              [&](tw::WindowMessage&) -> LRESULT { return ++otherHandled; });
    std::thread worker([&] {
        for (WPARAM i = 1; i <= 3; ++i) tw::PostWindowMessage(handle, WM_TEST_POSTED, i, 0);
        tw::PostWindowMessage(otherHandle, WM_TEST_POSTED, 0, 0);
    });
    worker.join();
    // Runs this window's queued posts right away, in order, and leaves the other window's post
    // queued.
    tw::RunQueuedMessages(&window);
    // At once, in their order, and only the asking window's.
    EXPECT_EQ(order, (std::vector<WPARAM>{1, 2, 3}));
    EXPECT_EQ(otherHandled, 0);
    uitest::Settle();
    // That post is delivered only by the event loop, and Settle does not deliver window's posts a
    // second time.
    EXPECT_EQ(otherHandled, 1);
    EXPECT_EQ(order.size(), 3u);
}
