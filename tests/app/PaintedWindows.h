// For the tests of the tour's pictures: a red window, a green dialog over it
// and a blue message over that, each shown where the test puts it.
#pragma once
#include <QDialog>
#include <QPalette>
#include <QRect>

struct PaintedWindows {
    PaintedWindows(const QRect& windowRect, const QRect& dialogRect, const QRect& messageRect) {
        Show(&window, Qt::red, windowRect);
        Show(&dialog, Qt::green, dialogRect);
        Show(&message, Qt::blue, messageRect);
    }
    static void Show(QWidget* widget, Qt::GlobalColor colour, const QRect& rect) {
        QPalette palette = widget->palette();
        palette.setColor(QPalette::Window, colour);
        widget->setPalette(palette);
        widget->setAutoFillBackground(true);
        widget->setGeometry(rect);
        widget->show();
    }

    QWidget window;
    QDialog dialog{&window};
    QDialog message{&window};
};
