// Bitmaps by resource id and by file: fitted to a width, stretched, and the
// image folder beside the executable.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QPainter>
#include <QTemporaryDir>
#include <string>

#include "UiTestSupport.h"
#include "runtime/KaLog.h"
#include "ui/BitmapSource.h"
#include "ui/CImageOperation.h"

namespace {

// The fill colour (1, 2, 3) is the marker each test below compares against to tell pixels a draw
// left untouched from pixels it covered.
QImage Blank(int w, int h) {
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(QColor(1, 2, 3));
    return image;
}

}  // namespace

// The cases show the rule: FitWidthRect keeps the rectangle's left, top and width and scales the
// bitmap's height by width over bitmap width, so 200 x 100 into 400 wide gives height 100 * 400 /
// 200 = 200. The height may overrun the rectangle, as 20 * 45 / 30 = 30 against a height of 10.
TEST(CImageOperation, FitWidthArithmetic) {
    struct Case {
        QRect rect;
        QSize bitmap;
        QRect expected;
    };
    const Case cases[] = {
        {QRect(0, 0, 400, 300), QSize(200, 100), QRect(0, 0, 400, 200)},
        {QRect(0, 0, 100, 300), QSize(200, 100), QRect(0, 0, 100, 50)},
        {QRect(20, 30, 45, 10), QSize(30, 20), QRect(20, 30, 45, 30)},  // taller than the rect
        {QRect(5, 5, 40, 40), QSize(40, 40), QRect(5, 5, 40, 40)},
        {QRect(0, 0, 128, 203), QSize(128, 203), QRect(0, 0, 128, 203)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CImageOperation::FitWidthRect(c.rect, c.bitmap), c.expected);
    // A bitmap of zero width has no scale to derive, and the result must then be null.
    EXPECT_TRUE(CImageOperation::FitWidthRect(QRect(0, 0, 10, 10), QSize(0, 5)).isNull());
}

TEST(CImageOperation, DrawsAResourceFittedToTheWidthFromTheTop) {
    uitest::EnsureApp();
    // Loading the same resource directly gives the reference pixels, and the size check keeps the
    // scale-2 arithmetic below valid.
    const QImage source = tw::LoadBitmapResource(219);  // 34 x 33 error mark
    ASSERT_EQ(source.size(), QSize(34, 33));
    QImage target = Blank(100, 120);
    {
        QPainter painter(&target);
        EXPECT_TRUE(CImageOperation().DrawBitmapFitWidth(&painter, QRect(10, 10, 68, 100), 219));
    }
    // 68 / 34 = 2: the picture covers (10, 10) to (78, 76); below it nothing changed.
    EXPECT_EQ(target.pixelColor(10 + 16, 10 + 32), source.pixelColor(8, 16));
    // Row 80 lies past the picture's last row 75 yet inside the rectangle, which runs to 109, so
    // the draw is not stretched to the rectangle's height; column 5 is left of it.
    EXPECT_EQ(target.pixelColor(44, 80), QColor(1, 2, 3));
    EXPECT_EQ(target.pixelColor(5, 40), QColor(1, 2, 3));
    EXPECT_NE(target.pixelColor(44, 74), QColor(1, 2, 3));
}

TEST(CImageOperation, StretchCoversTheWholeRectangle) {
    uitest::EnsureApp();
    QImage target = Blank(100, 100);
    {
        QPainter painter(&target);
        // Resource 255 stretched over 100 x 20: row 10 is inside the band, row 30 below it.
        EXPECT_TRUE(CImageOperation().DrawBitmapStretch(&painter, QRect(0, 0, 100, 20), 255));
    }
    EXPECT_NE(target.pixelColor(50, 10), QColor(1, 2, 3));
    EXPECT_EQ(target.pixelColor(50, 30), QColor(1, 2, 3));
}

TEST(CImageOperation, UnknownResourceDrawsNothing) {
    uitest::EnsureApp();
    QImage target = Blank(50, 50);
    const QImage before = target;
    {
        QPainter painter(&target);
        CImageOperation operation;
        // Id 9999 must not resolve, so both draws return false and the target stays equal to the
        // copy taken before painting.
        EXPECT_FALSE(operation.DrawBitmapFitWidth(&painter, QRect(0, 0, 50, 50), 9999));
        EXPECT_FALSE(operation.DrawBitmapStretch(&painter, QRect(0, 0, 50, 50), 9999));
    }
    EXPECT_EQ(target, before);
}

TEST(CImageOperation, BitmapFileByPathFittedOrAtItsOwnSize) {
    uitest::EnsureApp();
    QTemporaryDir dir;
    // The bitmap lives in a temporary directory removed when dir goes out of scope; the last
    // argument chooses between fitting to the width and drawing at its own size.
    const QString path = dir.filePath("plain.bmp");
    QImage bitmap(200, 100, QImage::Format_RGB32);
    bitmap.fill(QColor(10, 200, 30));
    ASSERT_TRUE(bitmap.save(path, "BMP"));

    QImage target = Blank(400, 300);
    {
        QPainter painter(&target);
        // Not in the image folder: the name is the path, unchanged.
        EXPECT_TRUE(
            CImageOperation().DrawBitmapFile(&painter, QRect(0, 0, 400, 300), path, false, true));
    }
    // Fitted, 200 x 100 becomes 400 x 200, so (399, 199) is its last pixel and row 201 is below
    // it.
    EXPECT_EQ(target.pixelColor(399, 199), QColor(10, 200, 30));
    EXPECT_EQ(target.pixelColor(200, 201), QColor(1, 2, 3));

    target = Blank(400, 300);
    {
        QPainter painter(&target);
        EXPECT_TRUE(
            CImageOperation().DrawBitmapFile(&painter, QRect(0, 0, 400, 300), path, false, false));
    }
    // Own size, centred across: x 100 to 299.
    EXPECT_EQ(target.pixelColor(99, 50), QColor(1, 2, 3));
    // Centred across: (400 - 200) / 2 = 100 is the left edge, and rows 0 to 99 are covered from
    // the top.
    EXPECT_EQ(target.pixelColor(100, 50), QColor(10, 200, 30));
    EXPECT_EQ(target.pixelColor(299, 99), QColor(10, 200, 30));
    EXPECT_EQ(target.pixelColor(300, 50), QColor(1, 2, 3));

    QPainter painter(&target);
    // The painter on target stays open to the end of the test; a missing file must report failure.
    EXPECT_FALSE(CImageOperation().DrawBitmapFile(&painter, QRect(0, 0, 10, 10),
                                                  dir.filePath("missing.bmp"), false, true));
}

TEST(CImageOperation, ImageFolderIsResBesideTheExecutable) {
    uitest::EnsureApp();
    CImageOperation operation;
    // cleanPath drops doubled or trailing separators so only the folder itself is compared.
    const QString expected = QCoreApplication::applicationDirPath() + "/Res";
    EXPECT_EQ(QDir::cleanPath(operation.ImageFolder()), QDir::cleanPath(expected));
    // With true PathOf joins the image folder and the name with a slash; with false it returns the
    // name unchanged.
    EXPECT_EQ(operation.PathOf("skin.bmp", true), operation.ImageFolder() + "/skin.bmp");
    EXPECT_EQ(operation.PathOf("/tmp/skin.bmp", false), "/tmp/skin.bmp");
}

// Without fitWidth a wider image scales to the rectangle's width at the top left (400 x 200 into
// 100 gives 100 x 50), one that fits keeps its size, centred across at (1000 - 400) / 2 = 300, and
// a taller one scales to the height, 100 x 400 into 100 giving 25 x 100 at 10 + 75 / 2 = 47. With
// fitWidth the width is always filled: 30 x 30 into 90 becomes 90 x 90.
TEST(CImageOperation, PngPlacementTable) {
    struct Case {
        QRect rect;
        QSize image;
        bool fitWidth;
        QRect expected;
    };
    const Case cases[] = {
        {QRect(0, 0, 100, 100), QSize(400, 200), false, QRect(0, 0, 100, 50)},     // wider
        {QRect(0, 0, 1000, 1000), QSize(400, 200), true, QRect(0, 0, 1000, 500)},  // fits
        {QRect(0, 0, 1000, 1000), QSize(400, 200), false, QRect(300, 0, 400, 200)},
        {QRect(10, 10, 100, 100), QSize(100, 400), false, QRect(10 + 37, 10, 25, 100)},  // taller
        {QRect(0, 0, 90, 90), QSize(30, 30), true, QRect(0, 0, 90, 90)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CImageOperation::PngTargetRect(c.rect, c.image, c.fitWidth), c.expected);
}

namespace {

// Each Log call overwrites the fields, so only the most recent message is kept; Configure always
// reports 0.
struct LastLine : ILogger {
    uint32_t level = 0, line = 0;
    std::string source, text;
    KaResult Configure(const void*) override { return 0; }
    void Log(uint32_t l, const char* s, uint32_t n, const char* t) override {
        level = l, line = n, source = s, text = t;
    }
};

}  // namespace

TEST(CImageOperation, PngFilesWithAlphaAndTheLowerCaseExtension) {
    uitest::EnsureApp();
    QTemporaryDir dir;
    QImage png(400, 200, QImage::Format_ARGB32);
    png.fill(QColor(0, 0, 255, 255));
    for (int x = 0; x < 200; ++x)
        for (int y = 0; y < 200; ++y)
            png.setPixelColor(x, y, QColor(0, 0, 0, 0));  // clear left half
    ASSERT_TRUE(png.save(dir.filePath("half.png"), "PNG"));

    // Into 100 x 100 the 400 x 200 image scales to 100 x 50, so its clear half covers x 0 to 49
    // and keeps the marker, while the blue half fills x 50 to 99 over rows 0 to 49.
    QImage target = Blank(100, 100);
    {
        QPainter painter(&target);
        // Through DrawImageFile: "png" in lower case still takes the PNG road.
        EXPECT_TRUE(CImageOperation().DrawImageFile(&painter, QRect(0, 0, 100, 100),
                                                    dir.filePath("half.png"), false, false));
    }
    EXPECT_EQ(target.pixelColor(10, 20), QColor(1, 2, 3));    // transparent part
    EXPECT_EQ(target.pixelColor(90, 20), QColor(0, 0, 255));  // 100 x 50 at the top left
    EXPECT_EQ(target.pixelColor(90, 60), QColor(1, 2, 3));
}

TEST(CImageOperation, MissingPngLogsItsPathAndFails) {
    uitest::EnsureApp();
    LastLine logger;
    // KaLogInstall returns the logger it replaces, which is put back before any check so the
    // stack-held logger is not left installed.
    ILogger* previous = KaLogInstall(&logger);
    QImage target = Blank(10, 10);
    QPainter painter(&target);
    const bool drawn = CImageOperation().DrawPng(&painter, QRect(0, 0, 10, 10),
                                                 "/nonexistent/x.png", false, false);
    painter.end();
    KaLogInstall(previous);
    EXPECT_FALSE(drawn);
    EXPECT_EQ(logger.level, 3u);
    EXPECT_EQ(logger.source, "Image");
    EXPECT_EQ(logger.line, 274u);
    EXPECT_EQ(logger.text,
              "CImageOperation::DrawPng()->Failed to call CxImage::Load, image name: "
              "/nonexistent/x.png, last error: 2!");
    // A failed load must leave the target untouched.
    EXPECT_EQ(target, Blank(10, 10));
    QPainter again(&target);
    // Resource 234 must not be drawable as a PNG, so the call reports failure.
    EXPECT_FALSE(CImageOperation().DrawPngResource(&again, QRect(0, 0, 10, 10), 234));
}
