// Resampling, cropping, flipping and the sampling machinery.
#include <gtest/gtest.h>

#include "cximage/CxImage.h"

namespace {
// Red is x * 10 and blue is y * 10, since RGBQUAD lists blue first.
CxImage Columns(int32_t w, int32_t h) {
    CxImage img;
    img.Create(w, h, 24, 0);
    for (int32_t y = 0; y < h; y++)
        for (int32_t x = 0; x < w; x++)
            img.SetPixelColor(x, y, RGBQUAD{uint8_t(y * 10), 0, uint8_t(x * 10), 0});
    return img;
}
}  // namespace

// Shrinking 3 to 2 gives a scale of 1.5, so the span centres 0.75 and 2.25 pick source columns 0
// and 2 (red 0 and 20).
TEST(CxImageResample, NearestSamplesTheCentreOfEachSpan) {
    CxImage img = Columns(3, 1);
    ASSERT_TRUE(img.Resample(2, 1, 1));
    EXPECT_EQ(img.GetWidth(), 2u);
    EXPECT_EQ(img.GetPixelColor(0, 0).rgbRed, 0);   // span 0..1.5, centre 0.75
    EXPECT_EQ(img.GetPixelColor(1, 0).rgbRed, 20);  // span 1.5..3, centre 2.25
}

// The picture is a 400 x 237 grid, black on its outer ring and 250 inside. Sizes cover a shrink
// above one half, a vertical enlargement, a full enlargement, and an uneven shrink by one pixel.
// Left and bottom must read dark (below 200), and right and top must match them within 2.
TEST(CxImageResample, AFramedPictureKeepsItsFrameOnAllFourSides) {
    // A 1-pixel frame shrunk by less than half, enlarged, or resized
    // unevenly: the outermost rows and columns of the result are the frame.
    for (int mode : {1, 2, 0}) {
        for (const auto& [nx, ny] : {std::pair{220, 130}, {230, 200}, {500, 300}, {399, 236}}) {
            SCOPED_TRACE(testing::Message() << "mode " << mode << " " << nx << "x" << ny);
            CxImage img;
            ASSERT_TRUE(img.Create(400, 237, 24, 0));
            for (int32_t y = 0; y < 237; y++)
                for (int32_t x = 0; x < 400; x++) {
                    const bool frame = x == 0 || y == 0 || x == 399 || y == 236;
                    img.SetPixelColor(x, y,
                                      frame ? RGBQUAD{0, 0, 0, 0} : RGBQUAD{250, 250, 250, 0});
                }
            ASSERT_TRUE(img.Resample(nx, ny, mode));
            const int left = img.GetPixelColor(0, ny / 2).rgbRed;
            const int right = img.GetPixelColor(nx - 1, ny / 2).rgbRed;
            const int bottom = img.GetPixelColor(nx / 2, 0).rgbRed;
            const int top = img.GetPixelColor(nx / 2, ny - 1).rgbRed;
            EXPECT_LT(left, 200);
            EXPECT_LT(bottom, 200);
            EXPECT_NEAR(left, right, 2);
            EXPECT_NEAR(bottom, top, 2);
        }
    }
}

// At the same size, a destination receives a copy (red 30 at column 3), while an in-place call
// succeeds and leaves the image as it was. A zero or negative size fails.
TEST(CxImageResample, SameSizeCopiesOrDoesNothing) {
    CxImage img = Columns(4, 2);
    CxImage dest;
    ASSERT_TRUE(img.Resample(4, 2, 1, &dest));
    EXPECT_EQ(dest.GetPixelColor(3, 1).rgbRed, 30);
    ASSERT_TRUE(img.Resample(4, 2, 1));
    EXPECT_EQ(img.GetWidth(), 4u);
    EXPECT_FALSE(img.Resample(0, 2));
    EXPECT_FALSE(img.Resample(2, -1));
}

// Modes 0, 2 and 3 must produce the requested 20 x 5 size and keep red rising from left to right.
TEST(CxImageResample, BilinearAndBicubicStayInRange) {
    for (int mode : {0, 2, 3}) {
        CxImage img = Columns(10, 10);
        ASSERT_TRUE(img.Resample(20, 5, mode)) << mode;
        EXPECT_EQ(img.GetWidth(), 20u);
        EXPECT_EQ(img.GetHeight(), 5u);
        // Columns grow left to right whatever the filter.
        EXPECT_LT(img.GetPixelColor(2, 2).rgbRed, img.GetPixelColor(17, 2).rgbRed) << mode;
    }
}

// Indices 7 and 9 share one colour, so a colour lookup could not tell them apart. A 2x enlargement
// must keep 8 bpp and transparent index 9, with dest (0, 0) from source 7 and dest (2, 0) from
// source column 1, which holds 9.
TEST(CxImageResample, IndexedImagesKeepIndicesAndTransparency) {
    CxImage img;
    ASSERT_TRUE(img.Create(4, 4, 8, 0));
    img.SetPaletteColor(7, 1, 2, 3);
    img.SetPaletteColor(9, 1, 2, 3);  // same colour, other index
    for (int y = 0; y < 4; y++)
        for (int x = 0; x < 4; x++) img.SetPixelIndex(x, y, (x + y) % 2 ? 9 : 7);
    img.SetTransIndex(9);
    ASSERT_TRUE(img.Resample(8, 8, 3));
    EXPECT_EQ(img.GetBpp(), 8u);
    EXPECT_EQ(img.GetTransIndex(), 9);
    EXPECT_EQ(img.GetPixelIndex(0, 0), 7);
    EXPECT_EQ(img.GetPixelIndex(2, 0), 9);
}

// Doubling 2 to 4 maps dest 1 (centre 0.75) to source 0, whose alpha stays at the 255 the test
// expects after AlphaCreate. Dest 2 (centre 1.25) maps to source 1, with alpha 33.
TEST(CxImageResample, AlphaFollowsNearestSource) {
    CxImage img = Columns(2, 1);
    img.AlphaCreate();
    img.AlphaSet(1, 0, 33);
    ASSERT_TRUE(img.Resample(4, 1, 1));
    ASSERT_TRUE(img.AlphaIsValid());
    EXPECT_EQ(img.AlphaGet(1, 0), 255);
    EXPECT_EQ(img.AlphaGet(2, 0), 33);
}

// Crop rectangles are screen-oriented and clamped: an oversized rectangle yields the whole 4-pixel
// width, and a zero-width one fails. Cropping columns 4..7 of a 4-bpp image moves index 11 from x
// 5 to x 1 and keeps the alpha channel.
TEST(CxImageCrop, ScreenOrientedRectangleClampedToImage) {
    CxImage img = Columns(4, 4);
    CxImage top;
    ASSERT_TRUE(img.Crop(0, 0, 4, 2, &top));
    EXPECT_EQ(top.GetHeight(), 2u);
    // The upper rows as seen on screen are the stored rows 2 and 3.
    EXPECT_EQ(top.GetPixelColor(0, 0).rgbBlue, 20);
    EXPECT_EQ(top.GetPixelColor(0, 1).rgbBlue, 30);
    CxImage all;
    ASSERT_TRUE(img.Crop(-5, -5, 50, 50, &all));
    EXPECT_EQ(all.GetWidth(), 4u);
    EXPECT_FALSE(img.Crop(2, 0, 2, 4));
    CxImage indexed;
    ASSERT_TRUE(indexed.Create(9, 3, 4, 0));
    indexed.SetPixelIndex(5, 1, 11);
    indexed.AlphaCreate();
    ASSERT_TRUE(indexed.Crop(4, 0, 7, 3));
    EXPECT_EQ(indexed.GetWidth(), 3u);
    EXPECT_EQ(indexed.GetPixelIndex(1, 1), 11);
    EXPECT_TRUE(indexed.AlphaIsValid());
}

// Flip swaps stored rows 0 and 2 of three, so row 0 now has blue 20. The alpha of (0, 0) moves
// with its row to (0, 2).
TEST(CxImageFlip, RowsSelectionAndAlpha) {
    CxImage img = Columns(2, 3);
    img.AlphaCreate();
    img.AlphaSet(0, 0, 5);
    ASSERT_TRUE(img.Flip());
    EXPECT_EQ(img.GetPixelColor(0, 0).rgbBlue, 20);
    EXPECT_EQ(img.GetPixelColor(0, 2).rgbBlue, 0);
    EXPECT_EQ(img.AlphaGet(0, 2), 5);
    CxImage empty;
    EXPECT_FALSE(empty.Flip());
}

// Outside a 4 x 3 picture: OM_COLOR gives white with reserved 0. Mirror sends x 4 to 3 and -1 to
// 1, and y -1 to 1. Wrap takes x -1 to 3 and y 7 to 7 mod 3 = 1. Repeat clamps x 99 to 3 and y -4
// to 0, so (7, 1) reads column 3, red 30.
TEST(CxImageSampling, OverflowMethods) {
    CxImage img = Columns(4, 3);
    const RGBQUAD white = img.GetPixelColorWithOverflow(-1, 0, OM_COLOR);
    EXPECT_EQ(white.rgbRed, 255);
    EXPECT_EQ(white.rgbReserved, 0);
    int32_t x = 4, y = -1;
    img.OverflowCoordinates(x, y, OM_MIRROR);
    EXPECT_EQ(x, 3);
    EXPECT_EQ(y, 1);
    x = -1;
    y = 0;
    img.OverflowCoordinates(x, y, OM_MIRROR);
    EXPECT_EQ(x, 1);
    x = -1;
    y = 7;
    img.OverflowCoordinates(x, y, OM_WRAP);
    EXPECT_EQ(x, 3);
    EXPECT_EQ(y, 1);
    x = 99;
    y = -4;
    img.OverflowCoordinates(x, y, OM_REPEAT);
    EXPECT_EQ(x, 3);
    EXPECT_EQ(y, 0);
    EXPECT_EQ(img.GetPixelColorWithOverflow(7, 1, OM_REPEAT).rgbRed, 30);
}

// Pixel centres sit on integer coordinates: (-0.5, -0.5) with repeat gives pixel (0, 0), (1, 1)
// gives red and blue 10, and x 1.5 averages red 10 and 20 into 15. Nearest rounds x 1.6 to column
// 2 (red 20). Every kernel from IM_BSPLINE to IM_POWER must keep the flat red 120 and blue 40
// within 1.
TEST(CxImageSampling, BilinearAtCornersAndCentres) {
    CxImage img = Columns(4, 4);
    const RGBQUAD corner = img.GetPixelColorInterpolated(-0.5f, -0.5f, IM_BILINEAR, OM_REPEAT);
    EXPECT_EQ(corner.rgbRed, img.GetPixelColor(0, 0).rgbRed);
    const RGBQUAD centre = img.GetPixelColorInterpolated(1.0f, 1.0f, IM_BILINEAR, OM_REPEAT);
    EXPECT_EQ(centre.rgbRed, 10);
    EXPECT_EQ(centre.rgbBlue, 10);
    const RGBQUAD half = img.GetPixelColorInterpolated(1.5f, 2.0f, IM_BILINEAR, OM_REPEAT);
    EXPECT_EQ(half.rgbRed, 15);
    const RGBQUAD nearest =
        img.GetPixelColorInterpolated(1.6f, 0.2f, IM_NEAREST_NEIGHBOUR, OM_REPEAT);
    EXPECT_EQ(nearest.rgbRed, 20);
    // Kernel methods keep a flat picture flat.
    CxImage flat;
    flat.Create(6, 6, 24, 0);
    for (int yy = 0; yy < 6; yy++)
        for (int xx = 0; xx < 6; xx++) flat.SetPixelColor(xx, yy, RGBQUAD{40, 80, 120, 0});
    for (int m = IM_BSPLINE; m <= IM_POWER; m++) {
        const RGBQUAD c =
            flat.GetPixelColorInterpolated(2.3f, 2.7f, CxInterpolationMethod(m), OM_REPEAT);
        EXPECT_NEAR(c.rgbRed, 120, 1) << m;
        EXPECT_NEAR(c.rgbBlue, 40, 1) << m;
    }
}

// The overlap is (2, 1)–(4, 3): area 4, centre x 3. Disjoint rectangles give area 0.
TEST(CxImageSampling, RectCrossSection) {
    const CxRectF a(0, 0, 4, 4), b(2, 1, 6, 3), far(10, 10, 12, 12);
    const CxRectF c = a.CrossSection(b);
    EXPECT_FLOAT_EQ(c.Surface(), 4.0f);
    EXPECT_FLOAT_EQ(c.Center().x, 3.0f);
    EXPECT_FLOAT_EQ(a.CrossSection(far).Surface(), 0.0f);
}

// Halving 8 columns lets each output cover one black and one 200 column, averaging 100.
TEST(CxImageResample, ShrinkAveragesTheCoveredArea) {
    // Alternating black and 200 columns shrunk to half: each pair averages.
    CxImage img;
    ASSERT_TRUE(img.Create(8, 4, 24, 0));
    for (int y = 0; y < 4; y++)
        for (int x = 0; x < 8; x++)
            img.SetPixelColor(x, y, RGBQUAD{0, 0, uint8_t(x % 2 ? 200 : 0), 0});
    ASSERT_TRUE(img.Resample(4, 2, 0));
    for (int x = 0; x < 4; x++) EXPECT_EQ(img.GetPixelColor(x, 1).rgbRed, 100) << x;
    // A third: columns 0..2.67 -> (0 + 200 + 0.67 * 0) / 2.67 = 75.
    CxImage thirds;
    ASSERT_TRUE(thirds.Create(8, 3, 24, 0));
    for (int y = 0; y < 3; y++)
        for (int x = 0; x < 8; x++)
            thirds.SetPixelColor(x, y, RGBQUAD{0, 0, uint8_t(x % 2 ? 200 : 0), 0});
    ASSERT_TRUE(thirds.Resample(3, 1, 0));
    EXPECT_NEAR(thirds.GetPixelColor(0, 0).rgbRed, 75, 1);
}

// Scales are 400 / 220 ≈ 1.82 and 237 / 80 ≈ 2.96. The first sweep centres each area on its output
// pixel. The second starts each area at -0.5, so the first row and column of areas overhang the
// top-left edge, and every result must still be exactly 255.
TEST(CxImageSampling, AnAreaOfOneColourAveragesToThatColour) {
    // A white picture stretched down (a card background) must stay white at
    // every position, not show a pattern where a float sum lands a hair low.
    CxImage flat;
    ASSERT_TRUE(flat.Create(400, 237, 24, 0));
    for (int y = 0; y < 237; y++)
        for (int x = 0; x < 400; x++) flat.SetPixelColor(x, y, RGBQUAD{255, 255, 255, 0});
    const float fx = 400.0f / 220.0f, fy = 237.0f / 80.0f;
    int off = 0;
    for (int y = 0; y < 80; y++)
        for (int x = 0; x < 220; x++) {
            const RGBQUAD c = flat.GetAreaColorInterpolated(
                x * fx + fx / 2 - 0.5f, y * fy + fy / 2 - 0.5f, fx, fy, IM_BILINEAR, OM_REPEAT);
            off += c.rgbRed != 255 || c.rgbGreen != 255 || c.rgbBlue != 255;
        }
    EXPECT_EQ(off, 0);
    // An area that reaches half a pixel past the picture's edge repeats the
    // edge there, and must not come out darker either.
    int offAtEdge = 0;
    for (int y = 0; y < 80; y++)
        for (int x = 0; x < 220; x++) {
            const RGBQUAD c = flat.GetAreaColorInterpolated(x * fx - 0.5f, y * fy - 0.5f, fx, fy,
                                                            IM_BILINEAR, OM_REPEAT);
            offAtEdge += c.rgbRed != 255 || c.rgbGreen != 255 || c.rgbBlue != 255;
        }
    EXPECT_EQ(offAtEdge, 0);
}
