/*
 * Builds the widget-test harness around one offscreen QApplication. Hosts are white, fixed-size
 * top-level widgets, and grabs are flattened to RGB32. The pixel helpers then find ink against
 * that white ground or measure how far two grabs differ. Settle lets queued paints and events run,
 * and MakeHost and Grab both call it first so a test reads a painted widget. RunModal starts the
 * caller's actions from a zero-delay timer so they run inside the dialog's own modal loop.
 */
#include "UiTestSupport.h"

#include <QApplication>
#include <QMouseEvent>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <cstdlib>

// fontconfig keeps its caches for the life of the process; the leak checker
// is told so, and only about that library.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\n";
}

namespace uitest {

void EnsureApp() {
    if (QApplication::instance()) return;
    // QApplication keeps references to argc and argv for its whole life, so they are statics
    // rather than locals of this call.
    static int argc = 1;
    static char name[] = "ui-tests";
    static char* argv[] = {name, nullptr};
    // Set before the application exists, because the platform plugin is chosen when QApplication
    // is constructed.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Kept for the whole run, like the program's own application object.
    static QApplication* app = new QApplication(argc, argv);
    (void)app;
}

QWidget* MakeHost(int width, int height) {
    EnsureApp();
    auto* host = new QWidget;
    host->setAttribute(Qt::WA_DeleteOnClose, false);
    // A white, self-filled background gives NotWhite a known ground to test ink against.
    QPalette palette = host->palette();
    palette.setColor(QPalette::Window, Qt::white);
    host->setPalette(palette);
    host->setAutoFillBackground(true);
    host->setFixedSize(width, height);
    host->show();
    Settle();
    return host;
}

QImage Grab(QWidget* widget) {
    Settle();
    // RGB32 gives every grab the same opaque format, whatever the widget painted with.
    return widget->grab().toImage().convertToFormat(QImage::Format_RGB32);
}

COLORREF PixelAt(const QImage& image, int x, int y) {
    const QColor color = image.pixelColor(x, y);
    return RGB(color.red(), color.green(), color.blue());
}

QRect InkBounds(const QImage& image, const QRect& area, const std::function<bool(QRgb)>& ink) {
    QRect bounds;
    const QRect inside = area.intersected(image.rect());
    for (int y = inside.top(); y <= inside.bottom(); ++y)
        for (int x = inside.left(); x <= inside.right(); ++x)
            if (ink(image.pixel(x, y))) bounds |= QRect(x, y, 1, 1);
    return bounds;
}

QRect FirstGlyph(const QImage& image, const QRect& area, const std::function<bool(QRgb)>& ink) {
    const QRect all = InkBounds(image, area, ink);
    if (all.isEmpty()) return all;
    // Walks right one column at a time over the full ink height and stops before the first column
    // without ink. With ink in columns 10–14 and 17–20, right ends at 14, and the last call trims
    // the box to that glyph's own top and bottom.
    int right = all.left();
    while (right + 1 <= all.right() &&
           !InkBounds(image, QRect(right + 1, all.top(), 1, all.height()), ink).isEmpty())
        ++right;
    return InkBounds(image, QRect(all.left(), all.top(), right - all.left() + 1, all.height()),
                     ink);
}

bool NotWhite(QRgb pixel) {
    return qRed(pixel) < 230 || qGreen(pixel) < 230 || qBlue(pixel) < 230;
}

Difference Compare(const QImage& a, const QImage& b) {
    Difference d;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            // Reads b at a's coordinates, so b must be at least as large as a.
            const QColor p = a.pixelColor(x, y), q = b.pixelColor(x, y);
            const int channel =
                std::max({std::abs(p.red() - q.red()), std::abs(p.green() - q.green()),
                          std::abs(p.blue() - q.blue())});
            // The strict comparison keeps the first position, in row order, of the largest
            // difference; identical pictures leave most at 0 and at at (0,0).
            if (channel > d.most) d = {channel, QPoint(x, y)};
        }
    return d;
}

void Settle() {
    // Three passes also run events that were posted while handling the previous pass.
    for (int i = 0; i < 3; ++i) QApplication::processEvents();
}

void HoverAt(QWidget* widget, QPoint pos) {
    QMouseEvent move(QEvent::MouseMove, QPointF(pos), QPointF(widget->mapToGlobal(pos)),
                     Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(widget, &move);
    Settle();
}

int RunModal(QDialog* dialog, const std::function<int()>& run,
             const std::function<void()>& actions) {
    QTimer start;
    start.setSingleShot(true);
    // A zero-delay timer fires only once an event loop runs, which here is the modal loop entered
    // by run(). Capturing by reference holds because the timers and actions outlive run().
    QObject::connect(&start, &QTimer::timeout, [&] {
        Settle();
        actions();
    });
    start.start(0);
    QTimer watchdog;
    watchdog.setSingleShot(true);
    // The watchdog ends the dialog only if it is still showing; both timers die when this function
    // returns, so neither fires afterwards.
    QObject::connect(&watchdog, &QTimer::timeout, [dialog] {
        if (dialog->isVisible()) dialog->done(-1);
    });
    watchdog.start(10000);
    return run();
}

}  // namespace uitest
