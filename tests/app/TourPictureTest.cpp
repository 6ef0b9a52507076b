// The tour's pictures show what the screen shows: the main window and every
// window open over it, each where it stands, in the order they were stacked.
#include <gtest/gtest.h>

#include <QDialog>
#include <memory>

#include "ScreenPicture.h"
#include "UiTestSupport.h"

namespace {

void Paint(QWidget* widget, Qt::GlobalColor colour) {
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Window, colour);
    widget->setPalette(palette);
    widget->setAutoFillBackground(true);
}

QColor At(const QImage& picture, QPoint where) {
    return picture.pixelColor(where);
}

}  // namespace

TEST(TourPicture, EveryOpenWindowIsDrawnOverTheOneBeneathItInTheOrderShown) {
    uitest::EnsureApp();
    const tour::WindowStack stack;
    QWidget window;
    Paint(&window, Qt::red);
    window.setGeometry(100, 100, 300, 200);
    window.show();
    // A dialog over the window, reaching past its right edge, and a message
    // over that dialog.
    QDialog dialog(&window);
    Paint(&dialog, Qt::green);
    dialog.setGeometry(300, 150, 200, 100);
    dialog.show();
    QDialog message(&window);
    Paint(&message, Qt::blue);
    message.setGeometry(320, 170, 40, 40);
    message.show();
    uitest::Settle();
    ASSERT_EQ(stack.Visible().mid(stack.Visible().indexOf(&window)),
              (QList<QWidget*>{&window, &dialog, &message}));

    const QPoint origin = window.mapToGlobal(QPoint(0, 0));
    QImage picture = tour::ScreenPicture(window, stack).toImage();
    // From the window's left edge to the dialog's right one.
    EXPECT_EQ(picture.size(), QSize(400, 200));
    const auto at = [&](int x, int y) { return At(picture, QPoint(x, y) - origin); };
    EXPECT_EQ(at(150, 150), QColor(Qt::red));    // the window alone
    EXPECT_EQ(at(310, 160), QColor(Qt::green));  // the dialog over it
    EXPECT_EQ(at(450, 200), QColor(Qt::green));  // the dialog past it
    EXPECT_EQ(at(330, 180), QColor(Qt::blue));   // the message over both
    EXPECT_NE(at(450, 120), QColor(Qt::green));  // nothing there

    // The dialog shown again goes on top; a closed message is not drawn.
    message.hide();
    dialog.show();
    picture = tour::ScreenPicture(window, stack).toImage();
    EXPECT_EQ(at(330, 180), QColor(Qt::green));
    message.show();
    dialog.hide();
    dialog.show();
    picture = tour::ScreenPicture(window, stack).toImage();
    EXPECT_EQ(at(330, 180), QColor(Qt::green));
}
