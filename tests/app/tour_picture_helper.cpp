// A second process for the tour picture's test, at the scale its environment
// gives Qt (QT_SCALE_FACTOR): a window of the main window's size, red, with a
// green dialog over it and a blue message over that, composed as the tour
// composes its pictures.
//   tour_picture_helper WINDOW-PNG PICTURE-PNG
//     writes the window's own grab and the composed picture.
#include <QApplication>

#include "PaintedWindows.h"
#include "ScreenPicture.h"

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    if (argc != 3) return 2;
    const tour::WindowStack stack;
    PaintedWindows shown(QRect(100, 100, 764, 539), QRect(250, 200, 300, 200),
                         QRect(300, 250, 40, 40));
    QApplication::processEvents();
    if (!shown.window.grab().save(QString::fromLocal8Bit(argv[1]))) return 1;
    return tour::ScreenPicture(shown.window, stack).save(QString::fromLocal8Bit(argv[2])) ? 0 : 1;
}
