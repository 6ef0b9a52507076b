// Opens the program's main window (on whatever platform Qt runs, offscreen
// where there is no display), waits for a key, then shows each main page
// whose tile is on and writes a screenshot of the window for each.
//   tw_tour OUTDIR [SECONDS]     waits up to SECONDS (default 10) for a key
#include <QApplication>
#include <QDir>
#include <QMouseEvent>
#include <cstdio>

#include "app/CTokenWardenDlg.h"
#include "app/MessageObserver.h"
#include "app/monitor/ProcessGlobals.h"
#include "platform/WindowMessage.h"
#include "ui/ControlId.h"

namespace {

void Click(QWidget* control) {
    const QPointF at = QRectF(control->rect()).center();
    const QPointF global = control->mapToGlobal(at);
    QMouseEvent press(QEvent::MouseButtonPress, at, global, Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QMouseEvent release(QEvent::MouseButtonRelease, at, global, Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(control, &press);
    QApplication::sendEvent(control, &release);
}

bool Save(QWidget* window, const QDir& dir, const QString& name) {
    tw::WaitProcessingEvents([] { return false; }, 150);  // let paints settle
    const QString path = dir.filePath(name);
    const bool saved = window->grab().save(path);
    std::printf("%s %s\n", saved ? "wrote" : "could not write", qPrintable(path));
    return saved;
}

}  // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: tw_tour OUTDIR [SECONDS]\n");
        return 2;
    }
    const QDir dir(QString::fromLocal8Bit(argv[1]));
    if (!QDir().mkpath(dir.path())) return 1;
    const int waitMs = (argc > 2 ? std::atoi(argv[2]) : 10) * 1000;
    // Messages that come up on the way are answered as the user would.
    tw::ScopedMessageObserver observer([](QDialog&, const tw::MessageReport& report) {
        std::printf("message: %s: %s\n", qPrintable(report.title),
                    qPrintable(report.text.simplified()));
        return IDOK;
    });

    CTokenWardenDlg window;
    window.Create();
    window.show();
    if (!tw::WaitProcessingEvents([] { return g_hDevice != 0; }, waitMs))
        std::printf("no key came within %d s\n", waitMs / 1000);
    bool ok = Save(&window, dir, QStringLiteral("1-product.png"));
    const struct {
        int tile;
        const char* file;
    } pages[] = {
        {CTokenWardenDlg::kIdTileFido, "2-fido.png"},
        {CTokenWardenDlg::kIdTileHotp, "3-hotp.png"},
        {CTokenWardenDlg::kIdTileFingerprint, "4-fingerprints.png"},
        {CTokenWardenDlg::kIdTileSettings, "5-settings.png"},
        {CTokenWardenDlg::kIdTileTotp, "6-totp.png"},
    };
    for (const auto& page : pages) {
        QWidget* tile = window.findChild<QWidget*>(tw::ControlObjectName(page.tile),
                                                   Qt::FindDirectChildrenOnly);
        const int before = window.CurrentPage();
        if (tile) Click(tile);
        if (window.CurrentPage() != before) ok = Save(&window, dir, page.file) && ok;
    }
    window.close();
    return ok ? 0 : 1;
}
