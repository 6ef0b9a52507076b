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

namespace {

// The alpha plane a 32-bit bitmap file carries in its fourth bytes (what
// the image library reads and draws with); a null image for any other file
// or one whose every pixel is opaque.
QImage FileAlpha(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    const QByteArray data = file.readAll();
    const auto le = [&](int at, int bytes) {
        uint32_t v = 0;
        for (int i = bytes - 1; i >= 0; --i) v = v << 8 | uint8_t(data[at + i]);
        return v;
    };
    if (data.size() < 54 || le(28, 2) != 32 || le(30, 4) != 0) return {};
    const int width = int(le(18, 4)), height = int(le(22, 4));
    const uint32_t offset = le(10, 4);
    if (width <= 0 || height <= 0 || offset + uint64_t(width) * height * 4 > uint64_t(data.size()))
        return {};
    QImage alpha(width, height, QImage::Format_Alpha8);
    bool translucent = false;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // Rows from the bottom up.
            const uint8_t a = uint8_t(data[offset + ((height - 1 - y) * width + x) * 4 + 3]);
            alpha.scanLine(y)[x] = a;
            translucent |= a != 255;
        }
    return translucent ? alpha : QImage();
}

// `colours` laid over `ground` by `alpha`.
QImage Over(const QImage& colours, const QImage& alpha, QColor ground) {
    QImage out = colours;
    for (int y = 0; y < out.height(); ++y)
        for (int x = 0; x < out.width(); ++x) {
            const int a = alpha.scanLine(y)[x];
            const QColor c = colours.pixelColor(x, y);
            const auto mix = [&](int fore, int back) {
                return (fore * a + back * (255 - a)) / 255;
            };
            out.setPixelColor(x, y,
                              QColor(mix(c.red(), ground.red()), mix(c.green(), ground.green()),
                                     mix(c.blue(), ground.blue())));
        }
    return out;
}

// Whether two pictures differ by at most `steps` in any channel.
bool Near(const QImage& a, const QImage& b, int steps) {
    return a.size() == b.size() && uitest::Compare(a, b).most <= steps;
}

}  // namespace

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
    // pixel for pixel as Qt's own reader decodes the file; a bitmap with
    // transparency (an alpha plane, which Qt's reader leaves out) as those
    // colours laid over the panel's ground by the file's alpha.
    QFile manifest(TW_SOURCE_DIR "/res/resources.txt");
    ASSERT_TRUE(manifest.open(QIODevice::ReadOnly | QIODevice::Text));
    int bitmaps = 0;
    int translucent = 0;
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
        const QImage alpha = FileAlpha(TW_SOURCE_DIR "/res/" + fields[2]);
        if (alpha.isNull()) {
            EXPECT_TRUE(image.copy(box) == expected) << "bitmap " << id << " is not shown as drawn";
        } else {
            ++translucent;
            EXPECT_TRUE(Near(image.copy(box), Over(expected, alpha, QColor(200, 204, 214)), 1))
                << "bitmap " << id << " is not shown with its transparency";
        }
    }
    EXPECT_GT(bitmaps, 70);
    // The two passkey icons, round on a clear ground.
    EXPECT_EQ(translucent, 2);
}
