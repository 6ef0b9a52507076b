// The gallery's picture, written into the build folder for a person to look
// at, with a few of its pixels checked.
#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>

#include "GalleryWindow.h"
#include "UiTestSupport.h"
#include "ui/CButtonEx.h"

TEST(Gallery, WritesAScreenshotShowingEveryState) {
    uitest::EnsureApp();
    GalleryWindow gallery;
    gallery.show();
    gallery.ApplyStates();
    const QImage image = uitest::Grab(&gallery);
    const QString path = QDir(TW_SCREENSHOT_DIR).filePath("gallery.png");
    ASSERT_TRUE(image.save(path, "PNG")) << path.toStdString();
    EXPECT_GT(QFileInfo(path).size(), 10000);

    auto faceOf = [&](int style, int column) {
        CButtonEx* button = gallery.StyleButton(style, column);
        const QPoint p = button->mapTo(&gallery, QPoint(6, 6));
        return uitest::PixelAt(image, p.x(), p.y());
    };
    EXPECT_EQ(faceOf(0, 0), RGB(42, 152, 213));
    EXPECT_EQ(faceOf(0, 1), RGB(13, 124, 190));
    EXPECT_EQ(faceOf(0, 2), RGB(13, 124, 190));
    EXPECT_EQ(faceOf(0, 3), RGB(227, 227, 227));
    EXPECT_EQ(faceOf(0, 4), RGB(227, 227, 227));
    EXPECT_EQ(faceOf(4, 1), RGB(150, 150, 150));
    EXPECT_EQ(faceOf(5, 0), RGB(235, 159, 41));
}
