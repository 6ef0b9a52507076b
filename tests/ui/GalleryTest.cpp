// The gallery's picture, written into the build folder for a person to look
// at, with a few of its pixels checked and every bitmap the program embeds
// found in it.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "GalleryWindow.h"
#include "UiTestSupport.h"
#include "ui/CButtonEx.h"
#include "ui/UiColor.h"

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

    // Bitmap buttons: the hover skin under the pointer, but not while disabled.
    auto bitmapFace = [&](int column) {
        const QPoint p = gallery.BitmapButton(0, column)->mapTo(&gallery, QPoint(20, 22));
        return uitest::PixelAt(image, p.x(), p.y());
    };
    EXPECT_NE(bitmapFace(0), bitmapFace(1));
    EXPECT_EQ(bitmapFace(2), bitmapFace(0));

    // The sample dialog's edge, in the frame colour all round.
    const QRect dialog = gallery.DialogBox();
    ASSERT_FALSE(dialog.isEmpty());
    for (const QPoint& p :
         {dialog.topLeft(), dialog.topRight(), dialog.bottomLeft(), dialog.bottomRight(),
          QPoint(dialog.left(), dialog.top() + 100), QPoint(dialog.right(), dialog.top() + 100),
          QPoint(dialog.right() - 5, dialog.bottom())})
        EXPECT_EQ(uitest::PixelAt(image, p.x(), p.y()), tw::kFrameColor) << p.x() << "," << p.y();

    // Every bitmap the build embeds shows in the picture at its own size,
    // pixel for pixel as Qt's own reader decodes the file.
    QFile manifest(TW_SOURCE_DIR "/res/resources.txt");
    ASSERT_TRUE(manifest.open(QIODevice::ReadOnly | QIODevice::Text));
    int bitmaps = 0;
    while (!manifest.atEnd()) {
        const QStringList fields = QString::fromUtf8(manifest.readLine()).simplified().split(' ');
        if (fields.size() != 3 || fields[1] != "BITMAP") continue;
        ++bitmaps;
        const UINT id = fields[0].toUInt();
        const QImage expected =
            QImage(TW_SOURCE_DIR "/res/" + fields[2]).convertToFormat(QImage::Format_RGB32);
        ASSERT_FALSE(expected.isNull()) << fields[2].toStdString();
        const QRect box = gallery.BitmapBox(id);
        if (box.isNull()) {
            ADD_FAILURE() << "bitmap " << id << " is missing from the screenshot";
            continue;
        }
        EXPECT_EQ(box.size(), expected.size()) << "bitmap " << id;
        EXPECT_TRUE(image.copy(box) == expected) << "bitmap " << id << " is not shown as drawn";
    }
    EXPECT_GT(bitmaps, 70);
}
