// Shared pieces of the widget tests: one application object for the whole
// run, hosts with a known ground, and pixel reads of a grabbed widget.
#pragma once
#include <QColor>
#include <QImage>
#include <QWidget>

#include "platform/WinTypes.h"

namespace uitest {

void EnsureApp();

// A white top-level host of the given size, shown so that events reach it.
QWidget* MakeHost(int width, int height);

QImage Grab(QWidget* widget);
COLORREF PixelAt(const QImage& image, int x, int y);
// Lets queued paints and events run.
void Settle();

}  // namespace uitest
