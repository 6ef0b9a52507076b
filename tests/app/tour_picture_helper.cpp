// A second process for the tour picture's test, at the scale its environment
// gives Qt (QT_SCALE_FACTOR): a window of the main window's size, red, with a
// green dialog over it and a blue message over that, composed as the tour
// composes its pictures.
//   tour_picture_helper WINDOW-PNG PICTURE-PNG
//     writes the window's own grab and the composed picture.
#include <QApplication>
#include <QDialog>
#include <QPalette>

#include "ScreenPicture.h"

namespace {

void Paint(QWidget* widget, Qt::GlobalColor colour) {
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Window, colour);
    widget->setPalette(palette);
    widget->setAutoFillBackground(true);
}

}  // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    if (argc != 3) return 2;
    const tour::WindowStack stack;
    QWidget window;
    Paint(&window, Qt::red);
    window.setGeometry(100, 100, 764, 539);
    window.show();
    QDialog dialog(&window);
    Paint(&dialog, Qt::green);
    dialog.setGeometry(250, 200, 300, 200);
    dialog.show();
    QDialog message(&window);
    Paint(&message, Qt::blue);
    message.setGeometry(300, 250, 40, 40);
    message.show();
    QApplication::processEvents();
    if (!window.grab().save(QString::fromLocal8Bit(argv[1]))) return 1;
    return tour::ScreenPicture(window, stack).save(QString::fromLocal8Bit(argv[2])) ? 0 : 1;
}
