// Two figures of the program, printed:
//  - start to first paint: from the exec of a fresh process to the end of the
//    main window's first paint (the process starts the Qt application, takes
//    the single-instance lock, builds the window with its six pages, starts
//    the runtime and the device threads, and paints);
//  - key plugged to product page shown: from plugging a simulated key to the
//    product page's first paint with the key's information, while the window
//    waits with no key (the list thread looks every 500 ms then).
// Run offscreen: QT_QPA_PLATFORM=offscreen build/tests/bench/app_bench
// (with --benchmark_min_time=..., as the suite's check runs every benchmark,
// it makes one quick pass of each).
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QDir>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "KeyModel.h"
#include "Simulator.h"
#include "app/common/MessageObserver.h"
#include "app/monitor/ProcessGlobals.h"
#include "app/pages/ProductInfo.h"
#include "app/window/CTokenWardenDlg.h"
#include "app/window/SingleInstance.h"
#include "platform/WindowMessage.h"

extern char** environ;

namespace {

int64_t NowNs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// Notes the end of the first paint of `target` that `accept` agrees with.
class PaintWatch : public QObject {
  public:
    PaintWatch(QWidget* target, std::function<bool()> accept)
        : m_target(target), m_accept(std::move(accept)) {
        target->installEventFilter(this);
    }
    int64_t paintedAt = 0;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == m_target && event->type() == QEvent::Paint && paintedAt == 0 && m_accept()) {
            m_target->removeEventFilter(this);
            QCoreApplication::sendEvent(m_target, event);  // the paint itself
            paintedAt = NowNs();
            return true;
        }
        return false;
    }

  private:
    QWidget* m_target;
    std::function<bool()> m_accept;
};

// The child: the program's start, up to its first paint.
int FirstPaintChild(int argc, char** argv) {
    QApplication application(argc, argv);
    SingleInstance instance;
    instance.Acquire();
    CTokenWardenDlg window;
    PaintWatch watch(&window, [] { return true; });
    window.Create();
    window.show();
    tw::WaitProcessingEvents([&] { return watch.paintedAt != 0; }, 10000);
    std::printf("%lld\n", static_cast<long long>(watch.paintedAt));
    std::fflush(stdout);
    window.close();
    return watch.paintedAt != 0 ? 0 : 1;
}

struct Stats {
    double min, median, max;
};

Stats Summarise(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return {values.front(), values[values.size() / 2], values.back()};
}

double OneStart(const std::string& self, const std::string& runtime, const std::string& keys) {
    int out[2];
    if (pipe(out) != 0) return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) env.emplace_back(*e);
    env.push_back("QT_QPA_PLATFORM=offscreen");
    env.push_back("XDG_RUNTIME_DIR=" + runtime);
    env.push_back("TW_KEYSIM_DIR=" + keys);
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string arg0 = self, arg1 = "--first-paint";
    char* argv[] = {arg0.data(), arg1.data(), nullptr};
    pid_t pid = -1;
    const int64_t start = NowNs();
    const int rc = posix_spawn(&pid, self.c_str(), &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    if (rc != 0) {
        close(out[0]);
        return -1;
    }
    char buffer[64] = {};
    ssize_t n = read(out[0], buffer, sizeof(buffer) - 1);
    close(out[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (n <= 0) return -1;
    return double(std::atoll(buffer) - start) / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::string(argv[1]) == "--first-paint") return FirstPaintChild(argc, argv);
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    const std::string work =
        QDir::tempPath().toStdString() + "/tw-app-bench-" + std::to_string(getpid());
    const std::string keys = work + "/keys", runtime = work + "/run";
    mkdir(work.c_str(), 0700);
    mkdir(keys.c_str(), 0700);
    mkdir(runtime.c_str(), 0700);
    char self[4096] = {};
    if (readlink("/proc/self/exe", self, sizeof(self) - 1) <= 0) return 1;
    bool quick = false;
    for (int i = 1; i < argc; ++i)
        quick = quick || std::string(argv[i]).rfind("--benchmark_min_time", 0) == 0;

    const int kStarts = quick ? 1 : 10;
    std::vector<double> starts;
    for (int i = 0; i < kStarts + 1; ++i) {
        const double ms = OneStart(self, runtime, keys);
        if (ms < 0) return 1;
        if (i > 0) starts.push_back(ms);  // the first warms the file cache
    }
    const Stats start = Summarise(starts);
    std::printf(
        "start to first painted window: min %.1f ms, median %.1f ms, max %.1f ms (%d runs)\n",
        start.min, start.median, start.max, kStarts);

    setenv("TW_KEYSIM_DIR", keys.c_str(), 1);
    setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    setenv("PCSCLITE_CSOCK_NAME", (work + "/no-pcscd").c_str(), 1);
    QApplication application(argc, argv);
    tw::ScopedMessageObserver observer([](QDialog&, const tw::MessageReport&) { return 1; });
    keysim::Simulator sim(keys);
    CTokenWardenDlg window;
    window.Create();
    window.show();
    const int kPlugs = quick ? 1 : 10;
    std::vector<double> arrivals;
    for (int i = 0; i < kPlugs; ++i) {
        // Plug at another moment of the list thread's 500 ms period each time.
        tw::WaitProcessingEvents([] { return false; }, 600 + 50 * i);
        PaintWatch watch(window.Product(), [&] { return window.Product()->IsPresent(); });
        keysim::KeyModel model;
        keysim::ModelByName("fido21", &model);
        keysim::ApplyModelSetting(&model, "pid", "0xF801");
        keysim::ApplyModelSetting(&model, "iface", "1");
        const int64_t plugged = NowNs();
        if (!sim.Plug("k", model)) return 1;
        if (!tw::WaitProcessingEvents([&] { return watch.paintedAt != 0; }, 10000)) return 1;
        arrivals.push_back(double(watch.paintedAt - plugged) / 1e6);
        sim.Unplug("k");
        tw::WaitProcessingEvents([] { return g_hDevice == 0; }, 10000);
    }
    const Stats arrival = Summarise(arrivals);
    std::printf(
        "key plugged to product page shown: min %.1f ms, median %.1f ms, max %.1f ms (%d plugs; "
        "the list thread looks every 500 ms while no key is attached)\n",
        arrival.min, arrival.median, arrival.max, kPlugs);
    window.close();
    QDir(QString::fromStdString(work)).removeRecursively();
    return 0;
}
