// Opens the program's main window (on whatever platform Qt runs, offscreen
// where there is no display), waits for a key and writes a screenshot of each
// main page whose tile is on. Given the simulated key's control socket, it
// goes on through every dialog and message over keys of several kinds that
// it plugs and unplugs itself (TourWalk.h), one screenshot each.
//   tw_tour OUTDIR [SECONDS [CONTROL-SOCKET]]
// SECONDS (default 10) is how long it waits for a key, and for each step.
#include <QApplication>
#include <QDir>
#include <cstdio>
#include <cstdlib>

#include "ScreenPicture.h"
#include "TourWalk.h"
#include "app/common/MessageObserver.h"
#include "app/window/CTokenWardenDlg.h"
#include "platform/WinTypes.h"

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: tw_tour OUTDIR [SECONDS [CONTROL-SOCKET]]\n");
        return 2;
    }
    const QDir dir(QString::fromLocal8Bit(argv[1]));
    if (!QDir().mkpath(dir.path())) return 1;
    const int waitMs = (argc > 2 ? std::atoi(argv[2]) : 10) * 1000;
    const std::string control = argc > 3 ? argv[3] : "";
    // Messages that come up on the way (outside the walk's own) are
    // answered as the user would.
    tw::ScopedMessageObserver observer([](QDialog&, const tw::MessageReport& report) {
        std::printf("message: %s: %s\n", qPrintable(report.title),
                    qPrintable(report.text.simplified()));
        return IDOK;
    });

    // Every window from the first on, so each picture shows all that is open.
    const tour::WindowStack stack;
    CTokenWardenDlg window;
    window.Create();
    window.show();
    bool saved = true;
    const tour::Visitor save = [&](const QString& name, QWidget*) {
        const QString path = dir.filePath(name + QStringLiteral(".png"));
        const bool ok = tour::ScreenPicture(window, stack).save(path);
        std::printf("%s %s\n", ok ? "wrote" : "could not write", qPrintable(path));
        saved = saved && ok;
    };
    const tour::WalkResult result =
        control.empty() ? tour::WalkPages(window, save, waitMs)
                        : tour::WalkAll(window, tour::SocketControl(control), save, waitMs);
    if (!result.ok()) std::printf("the walk stopped at: %s\n", qPrintable(result.stuck));
    if (result.visited.isEmpty()) std::printf("no key came within %d s\n", waitMs / 1000);
    window.close();
    return saved && result.ok() && !result.visited.isEmpty() ? 0 : 1;
}
