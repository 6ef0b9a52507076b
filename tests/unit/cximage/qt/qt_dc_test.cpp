// The QPainter device context paints what the in-memory one paints.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <QPicture>

#include "cximage/CxDeviceContext.h"
#include "cximage/CxImage.h"
#include "cximage/qt/CxQtDC.h"

namespace {
// RGBQUAD stores blue first, so each pixel has red 40 * x, green 90 and blue 40 * y. The optional
// alpha is x * 50: column 0 is fully transparent and column 5 is 250.
CxImage Picture(bool withAlpha) {
    CxImage img;
    img.Create(6, 5, 24, 0);
    for (int y = 0; y < 5; y++)
        for (int x = 0; x < 6; x++)
            img.SetPixelColor(x, y, RGBQUAD{uint8_t(40 * y), 90, uint8_t(40 * x), 0});
    if (withAlpha) {
        img.AlphaCreate();
        for (int y = 0; y < 5; y++)
            for (int x = 0; x < 6; x++) img.AlphaSet(x, y, uint8_t(x * 50));
    }
    return img;
}
}  // namespace

// The qRgb(10, 200, 30) fill and RGBQUAD{30, 200, 10} are the same colour, because RGBQUAD lists
// blue first. The painter sits in its own scope so painting ends before the surface is read. The
// cases cover plain, smooth-enlarged, alpha, and alpha stretched to 9 x 7.
TEST(CxQtDC, MatchesMemoryDcForPlainStretchedAndBlendedDraws) {
    struct Case {
        bool alpha;
        int32_t cx, cy;
        bool smooth;
    } cases[] = {
        {false, 6, 5, false}, {false, 12, 10, true}, {true, 6, 5, false}, {true, 9, 7, true}};
    for (const Case& c : cases) {
        CxImage img = Picture(c.alpha);
        QImage surface(20, 20, QImage::Format_RGB32);
        surface.fill(qRgb(10, 200, 30));
        {
            QPainter painter(&surface);
            CxQtDC dc(&painter);
            EXPECT_EQ(img.Draw(&dc, 3, 2, c.cx, c.cy, nullptr, c.smooth), 1);
        }
        CxMemoryDC mem(20, 20, RGBQUAD{30, 200, 10, 0});
        EXPECT_EQ(img.Draw(&mem, 3, 2, c.cx, c.cy, nullptr, c.smooth), 1);
        for (int y = 0; y < 20; y++)
            for (int x = 0; x < 20; x++) {
                const QRgb q = surface.pixel(x, y);
                const RGBQUAD m = mem.GetPixel(x, y);
                ASSERT_EQ(qRed(q), m.rgbRed) << x << "," << y;
                ASSERT_EQ(qGreen(q), m.rgbGreen) << x << "," << y;
                ASSERT_EQ(qBlue(q), m.rgbBlue) << x << "," << y;
            }
    }
}

// With cx and cy of -1 the picture draws at its own 6 x 5 size, and the 4 x 4 clip lets (3, 3)
// change while (5, 3) stays black. A painter that was never begun makes Draw return 0.
TEST(CxQtDC, ClipAndInactivePainter) {
    CxImage img = Picture(false);
    QImage surface(10, 10, QImage::Format_RGB32);
    surface.fill(qRgb(0, 0, 0));
    {
        QPainter painter(&surface);
        CxQtDC dc(&painter);
        const RECT clip{0, 0, 4, 4};
        EXPECT_EQ(img.Draw(&dc, 0, 0, -1, -1, &clip, false), 1);
        const RECT box = dc.GetClipBox();
        EXPECT_EQ(box.right, 10);  // restored after the draw
    }
    EXPECT_NE(surface.pixel(3, 3), qRgb(0, 0, 0));
    EXPECT_EQ(surface.pixel(5, 3), qRgb(0, 0, 0));
    QPainter idle;
    CxQtDC dc(&idle);
    EXPECT_EQ(img.Draw(&dc, 0, 0), 0);
}

// Read-back is refused on a QPicture, so blending is left to Qt. At column 5: 40 * 5 * 250 / 255 =
// 196 over black, within 3.
TEST(CxQtDC, WidgetLikeSurfacesLetQtCompose) {
    // A QPicture records the painting and cannot be read back, like a
    // window: the alpha picture reaches it as straight-alpha pixels.
    CxImage img = Picture(true);
    QImage target(10, 10, QImage::Format_RGB32);
    target.fill(qRgb(0, 0, 0));
    QPicture picture;
    picture.setBoundingRect(QRect(0, 0, 10, 10));
    {
        QPainter painter(&picture);
        CxQtDC dc(&painter);
        EXPECT_FALSE(dc.ReadPixels(0, 0, 1, 1, nullptr, 4));
        EXPECT_EQ(img.Draw(&dc, 0, 0), 1);
    }
    {
        QPainter painter(&target);
        painter.drawPicture(0, 0, picture);
    }
    // Column 5 has alpha 250: nearly the picture's colour.
    const QRgb c = target.pixel(5, 0);
    EXPECT_NEAR(qRed(c), 40 * 5 * 250 / 255, 3);
    EXPECT_EQ(target.pixel(0, 0), qRgb(0, 0, 0));  // alpha 0: untouched
}
