// The tour's pictures show what the screen shows: the main window and every
// window open over it, each where it stands, in the order they were stacked.
#include <gtest/gtest.h>

#include <QDialog>
#include <QProcess>
#include <QTemporaryDir>
#include <cmath>
#include <memory>

#include "PaintedWindows.h"
#include "ScreenPicture.h"
#include "UiTestSupport.h"

namespace {

QColor At(const QImage& picture, QPoint where) {
    return picture.pixelColor(where);
}

}  // namespace

TEST(TourPicture, EveryOpenWindowIsDrawnOverTheOneBeneathItInTheOrderShown) {
    uitest::EnsureApp();
    const tour::WindowStack stack;
    // A dialog over the window, reaching past its right edge, and a message
    // over that dialog.
    PaintedWindows shown(QRect(100, 100, 300, 200), QRect(300, 150, 200, 100),
                         QRect(320, 170, 40, 40));
    QWidget& window = shown.window;
    QDialog& dialog = shown.dialog;
    QDialog& message = shown.message;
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

namespace {

// At the screen's scale, a picture with a dialog has the window's own size in
// device pixels, and each window stands sharp where it stands: the tour's
// pictures at 1.5 and 2 are as large as the screen shows them.
class TourPictureAtScale : public ::testing::TestWithParam<double> {};

TEST_P(TourPictureAtScale, APictureWithADialogIsComposedAtTheScreensRatio) {
    const double scale = GetParam();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString windowPath = dir.filePath(QStringLiteral("window.png"));
    const QString picturePath = dir.filePath(QStringLiteral("picture.png"));
    QProcess helper;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("QT_SCALE_FACTOR"), QString::number(scale));
    helper.setProcessEnvironment(env);
    helper.start(QStringLiteral(TW_TOUR_PICTURE_HELPER), {windowPath, picturePath});
    ASSERT_TRUE(helper.waitForFinished(60000));
    ASSERT_EQ(helper.exitStatus(), QProcess::NormalExit) << helper.readAllStandardError().data();
    ASSERT_EQ(helper.exitCode(), 0) << helper.readAllStandardError().data();

    const QImage window(windowPath);
    const QImage picture(picturePath);
    ASSERT_FALSE(window.isNull());
    ASSERT_FALSE(picture.isNull());
    // The window of 764 x 539 alone, and with its dialogs inside it.
    EXPECT_NEAR(window.width(), 764 * scale, 1.0);
    EXPECT_NEAR(window.height(), 539 * scale, 1.0);
    EXPECT_EQ(picture.width(), window.width());
    EXPECT_EQ(picture.height(), window.height());

    // Each window where it stands in device pixels, unblurred.
    const auto at = [&](double x, double y) {
        return picture
            .pixelColor(static_cast<int>(std::lround(x * scale)),
                        static_cast<int>(std::lround(y * scale)))
            .name()
            .toStdString();
    };
    const std::string red = "#ff0000", green = "#00ff00", blue = "#0000ff";
    EXPECT_EQ(at(20, 20), red);      // the window alone
    EXPECT_EQ(at(160, 110), green);  // the dialog (from 150, 100)
    EXPECT_EQ(at(440, 290), green);  // to 450, 300
    EXPECT_EQ(at(220, 170), blue);   // the message (200, 150, 40 x 40)
    EXPECT_EQ(at(460, 310), red);    // past the dialog
    // The dialog's left edge within a device pixel of where the screen has it.
    const int row = static_cast<int>(std::lround(200 * scale));
    int edge = -1;
    for (int x = 0; x < picture.width() && edge < 0; ++x)
        if (picture.pixelColor(x, row) == QColor(Qt::green)) edge = x;
    EXPECT_NEAR(edge, 150 * scale, 1.0);
}

INSTANTIATE_TEST_SUITE_P(Scales, TourPictureAtScale, ::testing::Values(1.0, 1.5, 2.0),
                         [](const ::testing::TestParamInfo<double>& info) {
                             return info.index == 0   ? std::string("One")
                                    : info.index == 1 ? std::string("OneAndAHalf")
                                                      : std::string("Two");
                         });

}  // namespace
