// Shared pieces of the widget tests: one application object for the whole
// run, hosts with a known ground, and pixel reads of a grabbed widget.
#pragma once
#include <QColor>
#include <QDialog>
#include <QImage>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <ostream>

#include "platform/WinTypes.h"

namespace uitest {

// What ends a text cut to fit its place.
inline const QString kEllipsis = QStringLiteral(u"\u2026");

void EnsureApp();

// A white top-level host of the given size, shown so that events reach it.
QWidget* MakeHost(int width, int height);

QImage Grab(QWidget* widget);
COLORREF PixelAt(const QImage& image, int x, int y);
// The bounding box of the pixels of `area` that `ink` accepts; empty when
// there are none.
QRect InkBounds(const QImage& image, const QRect& area, const std::function<bool(QRgb)>& ink);
// The ink of the first glyph in `area`: from the leftmost inked column to the
// next column without ink.
QRect FirstGlyph(const QImage& image, const QRect& area, const std::function<bool(QRgb)>& ink);
// Anything darker than a faint tint of white: text and lines on white.
bool NotWhite(QRgb pixel);

// The largest difference of one colour channel between two pictures of the
// same size, and where it first occurs.
struct Difference {
    int most = 0;
    QPoint at;
};
Difference Compare(const QImage& a, const QImage& b);

// Lets queued paints and events run.
void Settle();

// Moves the pointer over `widget` to `pos` with no button held. Sent to the
// widget itself: the offscreen platform gives a moved cursor to whichever
// window it finds first, which need not be the one on top.
void HoverAt(QWidget* widget, QPoint pos);

// Runs a modal dialog through `run` (its DoModal) and calls `actions` once
// its modal loop is running. A dialog still open 10 s later is ended with
// -1, so a failing test cannot hang the run.
int RunModal(QDialog* dialog, const std::function<int()>& run,
             const std::function<void()>& actions);
template <typename Dialog>
int RunModal(Dialog& dialog, const std::function<void()>& actions) {
    return RunModal(
        &dialog, [&dialog] { return dialog.DoModal(); }, actions);
}

}  // namespace uitest

// Readable failures: gtest prints texts as text.
inline void PrintTo(const QString& text, std::ostream* os) {
    *os << '"' << text.toStdString() << '"';
}
inline void PrintTo(const QStringList& texts, std::ostream* os) {
    *os << '{';
    for (const QString& text : texts) *os << " \"" << text.toStdString() << '"';
    *os << " }";
}
