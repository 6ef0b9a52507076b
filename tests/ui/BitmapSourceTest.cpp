// What the kit decodes through the image library, from the resource registry
// and from files, matches independent decoders of the same files: Qt's own
// BMP reader, and Pillow's pixels committed beside the fixtures.
#include <gtest/gtest.h>

#include <QByteArray>
#include <QFile>
#include <QTemporaryDir>
#include <cstring>

#include "PillowFixtures.h"
#include "UiTestSupport.h"
#include "ui/BitmapSource.h"

namespace {

// Pairs an id registered in the resource table with the fixture file embedded under that id, so
// each case can be decoded from the registry and from disk.
struct Fixture {
    UINT id;  // as tests/ui/resources.txt lists it
    const char* file;
};

}  // namespace

// Each bitmap, across palette depths, RLE, top-down and OS/2 forms, is decoded by the kit, by Qt
// and by Pillow; all three are brought to RGB32 before comparing, so only pixel values count, not
// the format each decoder picks.
TEST(BitmapSource, BitmapResourcesMatchQtAndPillowOnTheSameFiles) {
    uitest::EnsureApp();
    const Fixture bitmaps[] = {
        {9001, "bmp_8bit.bmp"},          {9002, "bmp_24bit.bmp"},    {9003, "bmp_4bit.bmp"},
        {9004, "bmp_1bit.bmp"},          {9005, "bmp_rle8.bmp"},     {9006, "bmp_rle4.bmp"},
        {9007, "bmp_24bit_topdown.bmp"}, {9008, "bmp_os2_4bit.bmp"},
    };
    for (const Fixture& f : bitmaps) {
        SCOPED_TRACE(f.file);
        const QString path = kFixtures + QLatin1String(f.file);
        const QImage fromResource = tw::LoadBitmapResource(f.id);
        QImage byQt;
        // The format is forced to BMP so Qt cannot guess the type from the contents.
        ASSERT_TRUE(byQt.load(path, "BMP"));
        EXPECT_TRUE(SamePixels(fromResource, byQt.convertToFormat(QImage::Format_RGB32)));
        EXPECT_TRUE(
            SamePixels(fromResource,
                       PillowPixels(QLatin1String(f.file)).convertToFormat(QImage::Format_RGB32)));
        // The file route must give the same image as the resource route for the same bytes.
        EXPECT_TRUE(SamePixels(tw::LoadBitmapFile(path), fromResource));
    }
}

// The expected pixels are premultiplied ARGB, so the comparison also checks alpha, including the
// tRNS forms where transparency comes from a separate chunk.
TEST(BitmapSource, PngResourcesAndFilesKeepTheirTransparency) {
    uitest::EnsureApp();
    const Fixture pictures[] = {
        {9101, "png_rgba8.png"},     {9102, "png_palette_trns.png"}, {9103, "png_grey8_trns.png"},
        {9104, "png_rgb8_trns.png"}, {9105, "png_greyalpha8.png"},   {9106, "png_palette4.png"},
    };
    for (const Fixture& f : pictures) {
        SCOPED_TRACE(f.file);
        // Both the resource and the file loader are held to the same Pillow pixels.
        const QImage expected = PillowPixels(QLatin1String(f.file))
                                    .convertToFormat(QImage::Format_ARGB32_Premultiplied);
        EXPECT_TRUE(SamePixels(tw::LoadPngResource(f.id), expected));
        EXPECT_TRUE(SamePixels(tw::LoadPngFile(kFixtures + QLatin1String(f.file)), expected));
    }
}

TEST(BitmapSource, ResourceBytesAreTheFileAsEmbedded) {
    QFile file(kFixtures + QStringLiteral("bmp_8bit.bmp"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(tw::BitmapResourceBytes(9001), file.readAll());
    // Bitmap bytes are served only for bitmap ids; a PNG id and an unregistered id both give an
    // empty array rather than failing.
    EXPECT_TRUE(tw::BitmapResourceBytes(9101).isEmpty());  // a PNG, not a bitmap
    EXPECT_TRUE(tw::BitmapResourceBytes(1).isEmpty());
}

TEST(BitmapSource, WhatDoesNotDecodeGivesANullImage) {
    uitest::EnsureApp();
    // Unknown ids, and ids of the other kind.
    EXPECT_TRUE(tw::LoadBitmapResource(1).isNull());
    EXPECT_TRUE(tw::LoadBitmapResource(9101).isNull());
    EXPECT_TRUE(tw::LoadPngResource(9001).isNull());
    // Every loader gives a null image for an id of the wrong kind, as well as for an unknown id.
    EXPECT_TRUE(tw::LoadIconResource(9001).isNull());
    // Files that are missing, of the other kind, cut short or empty.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QFile full(kFixtures + QStringLiteral("bmp_24bit.bmp"));
    ASSERT_TRUE(full.open(QIODevice::ReadOnly));
    const QByteArray bytes = full.readAll();
    QFile cut(dir.filePath(QStringLiteral("cut.bmp")));
    ASSERT_TRUE(cut.open(QIODevice::WriteOnly));
    // Keeps only the first 40 bytes, so the loader meets a file cut short.
    cut.write(bytes.left(40));
    cut.close();
    QFile empty(dir.filePath(QStringLiteral("empty.png")));
    ASSERT_TRUE(empty.open(QIODevice::WriteOnly));
    // Closed at once, leaving a zero-byte file.
    empty.close();
    EXPECT_TRUE(tw::LoadBitmapFile(dir.filePath(QStringLiteral("missing.bmp"))).isNull());
    // An empty path must give a null image, not an error.
    EXPECT_TRUE(tw::LoadBitmapFile(QString()).isNull());
    EXPECT_TRUE(tw::LoadBitmapFile(kFixtures + QStringLiteral("png_rgba8.png")).isNull());
    EXPECT_TRUE(tw::LoadBitmapFile(cut.fileName()).isNull());
    EXPECT_TRUE(tw::LoadPngFile(kFixtures + QStringLiteral("bmp_24bit.bmp")).isNull());
    EXPECT_TRUE(tw::LoadPngFile(kFixtures + QStringLiteral("png_truncated.png")).isNull());
    EXPECT_TRUE(tw::LoadPngFile(empty.fileName()).isNull());
}
