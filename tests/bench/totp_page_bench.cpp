// Two figures of the TOTP page with 100 accounts on a simulated key, printed:
//  - its 50 ms countdown timer: the UI thread's CPU time spent in the timer's
//    work and the repaints it asks for, as a share of one core, over ten
//    seconds of ticks (the clock moving 50 ms a tick); and, beside it, the UI
//    thread's whole CPU share while the page sits shown with its timers
//    running;
//  - a keystroke in the quick-find box: from the key event to the end of the
//    page's repaint with the new results.
// Run offscreen: QT_QPA_PLATFORM=offscreen build/tests/bench/totp_page_bench
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

#include "Control.h"
#include "Simulator.h"
#include "app/common/MessageObserver.h"
#include "app/monitor/ProcessGlobals.h"
#include "app/pages/CTOTPProcess.h"
#include "app/window/CTokenWardenDlg.h"
#include "platform/WindowMessage.h"
#include "ui/CXColorStatic.h"
#include "ui/ControlId.h"

namespace {

int64_t Now(clockid_t clock) {
    timespec ts{};
    clock_gettime(clock, &ts);
    return int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// Notes the end of the next paint of `target`.
class PaintWatch : public QObject {
  public:
    explicit PaintWatch(QWidget* target) : m_target(target) { target->installEventFilter(this); }
    ~PaintWatch() override { m_target->removeEventFilter(this); }
    int64_t paintedAt = 0;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched != m_target || event->type() != QEvent::Paint || paintedAt != 0) return false;
        m_target->removeEventFilter(this);
        QCoreApplication::sendEvent(m_target, event);
        paintedAt = Now(CLOCK_MONOTONIC);
        return true;
    }

  private:
    QWidget* m_target;
};

std::atomic<int64_t> g_millis{0};

void Settle() {
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

}  // namespace

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    const std::string work =
        QDir::tempPath().toStdString() + "/tw-totp-bench-" + std::to_string(getpid());
    mkdir(work.c_str(), 0700);
    setenv("TW_KEYSIM_DIR", work.c_str(), 1);
    setenv("PCSCLITE_CSOCK_NAME", (work + "/no-pcscd").c_str(), 1);
    QApplication application(argc, argv);
    tw::ScopedMessageObserver observer([](QDialog&, const tw::MessageReport&) { return 1; });
    keysim::Simulator sim(work);
    if (keysim::RunControlCommand(sim, "plug k fido21 pid=0xF801 iface=1 otpCapacity=100") != "ok")
        return 1;
    const char* issuers[] = {"GitHub", "Google", "Mail", "Acme", "Bank",
                             "Cloud",  "Shop",   "Work", "Home", "Games"};
    for (int i = 0; i < 100; ++i) {
        const std::string line = "account k issuer=" + std::string(issuers[i % 10]) + " name=user" +
                                 std::to_string(i) +
                                 "@example.com secret=3132333435363738393031323334353637383930" +
                                 (i % 2 ? " period=60" : "");
        if (keysim::RunControlCommand(sim, line) != "ok") return 1;
    }

    CTokenWardenDlg window;
    window.Create();
    window.show();
    if (!tw::WaitProcessingEvents([] { return g_hDevice != 0; }, 10000)) return 1;
    CTOTPProcess* page = window.Totp();
    g_millis = int64_t(std::time(nullptr)) * 1000;
    page->SetClock([] { return g_millis.load() / 1000; });
    auto* tile = tw::GetDlgItem<CXColorStatic>(&window, CTokenWardenDlg::kIdTileTotp);
    emit tile->clicked();
    Settle();
    if (g_OtpAccounts.count != 100) {
        std::printf("expected 100 accounts, the page has %u\n", g_OtpAccounts.count);
        return 1;
    }

    // The countdown timer's work over ten seconds of 50 ms ticks.
    constexpr int kTicks = 200;
    int64_t busy = 0;
    for (int i = 0; i < kTicks; ++i) {
        g_millis += 50;
        if (i % 20 == 0) page->OnTimer(CTOTPProcess::kTimerSecond);  // the seconds it draws
        Settle();
        const int64_t before = Now(CLOCK_THREAD_CPUTIME_ID);
        page->OnTimer(CTOTPProcess::kTimerCountdown);
        Settle();
        busy += Now(CLOCK_THREAD_CPUTIME_ID) - before;
    }
    const double tickShare = 100.0 * double(busy) / (double(kTicks) * 50e6);

    // The UI thread while the page sits shown, its own timers running.
    page->SetClock(nullptr);
    const int64_t idleStart = Now(CLOCK_THREAD_CPUTIME_ID);
    const int64_t wallStart = Now(CLOCK_MONOTONIC);
    QEventLoop idle;
    QTimer::singleShot(5000, &idle, &QEventLoop::quit);
    idle.exec();
    const double idleShare = 100.0 * double(Now(CLOCK_THREAD_CPUTIME_ID) - idleStart) /
                             double(Now(CLOCK_MONOTONIC) - wallStart);
    std::printf(
        "TOTP page, 100 accounts, 50 ms countdown timer: %.3f%% of one core (its work and "
        "repaints, %d ticks); UI thread while the page is shown: %.3f%% of one core\n",
        tickShare, kTicks, idleShare);

    // Keystrokes in the quick-find box: type "user1", then erase it.
    auto* search = tw::GetDlgItem<QLineEdit>(page, CTOTPProcess::kIdSearch);
    window.activateWindow();
    QApplication::setActiveWindow(&window);
    search->setFocus();
    Settle();
    std::vector<double> strokes;
    const auto stroke = [&](int key, const QString& text) {
        PaintWatch watch(page);
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
        QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
        const int64_t start = Now(CLOCK_MONOTONIC);
        QCoreApplication::sendEvent(search, &press);
        QCoreApplication::sendEvent(search, &release);
        tw::WaitProcessingEvents([&] { return watch.paintedAt != 0; }, 2000);
        if (watch.paintedAt != 0) strokes.push_back(double(watch.paintedAt - start) / 1e6);
    };
    for (int round = 0; round < 10; ++round) {
        for (const char c : std::string("user1")) stroke(0, QString(QChar(c)));
        for (int i = 0; i < 5; ++i) stroke(Qt::Key_Backspace, QString());
    }
    if (strokes.empty()) return 1;
    std::sort(strokes.begin(), strokes.end());
    std::printf(
        "quick-find keystroke to repainted page: min %.2f ms, median %.2f ms, max %.2f ms (%zu "
        "keystrokes)\n",
        strokes.front(), strokes[strokes.size() / 2], strokes.back(), strokes.size());
    window.close();
    QDir(QString::fromStdString(work)).removeRecursively();
    return 0;
}
