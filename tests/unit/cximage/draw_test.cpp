// Drawing to the in-memory device context.
#include <gtest/gtest.h>

#include "cximage/CxDeviceContext.h"
#include "cximage/CxImage.h"
#include "fixture_util.h"

namespace {
// Red is 8·x, blue is 8·y and green is 50; the RGBQUAD fields are blue, green, red, reserved.
// Sizes up to 32 keep 8·x within a byte.
CxImage Gradient(int32_t w, int32_t h) {
    CxImage img;
    img.Create(w, h, 24, 0);
    for (int32_t y = 0; y < h; y++)
        for (int32_t x = 0; x < w; x++)
            img.SetPixelColor(x, y, RGBQUAD{uint8_t(y * 8), 50, uint8_t(x * 8), 0});
    return img;
}
}  // namespace

// An unscaled copy with no transparency goes through a single DIB transfer and never reads the
// surface back. Rows are flipped, so on screen row y shows image row 3 - y.
TEST(CxImageDraw, SameSizePlainIsOneDirectCopy) {
    CxImage img = Gradient(5, 4);
    CxMemoryDC dc(20, 20);
    EXPECT_EQ(img.Draw(&dc, 3, 2), 1);
    EXPECT_EQ(dc.DibCalls(), 1);
    EXPECT_EQ(dc.ReadCalls(), 0);
    for (int y = 0; y < 4; y++)
        for (int x = 0; x < 5; x++) {
            const RGBQUAD c = dc.GetPixel(3 + x, 2 + y);
            EXPECT_EQ(c.rgbRed, x * 8);
            EXPECT_EQ(c.rgbBlue, (3 - y) * 8);  // screen row 0 is the top image row
        }
    // The surface's default fill has red 255, and pixels outside the drawn area keep it.
    EXPECT_EQ(dc.GetPixel(2, 2).rgbRed, 255);  // untouched outside
}

// Each of these returns 0: an empty image, a null context, a zero width, a disabled image, and a
// context whose state cannot be saved. The last one must not reach the DIB transfer at all.
TEST(CxImageDraw, NothingToDoCases) {
    CxImage empty;
    CxMemoryDC dc(4, 4);
    EXPECT_EQ(empty.Draw(&dc, 0, 0), 0);
    CxImage img = Gradient(2, 2);
    EXPECT_EQ(img.Draw(nullptr, 0, 0), 0);
    EXPECT_EQ(img.Draw(&dc, 0, 0, 0, 5), 0);
    img.Enable(false);
    EXPECT_EQ(img.Draw(&dc, 0, 0), 0);
    img.Enable(true);
    dc.FailSave(true);
    EXPECT_EQ(img.Draw(&dc, 0, 0), 0);
    EXPECT_EQ(dc.DibCalls(), 0);
}

TEST(CxImageDraw, TargetOutsideClipDrawsNothingAndSucceeds) {
    CxImage img = Gradient(4, 4);
    CxMemoryDC dc(10, 10, RGBQUAD{1, 2, 3, 0});
    const RECT clip{0, 0, 5, 5};
    // The target spans 6..14, wholly outside the 0..5 clip. The call still reports success but
    // changes no pixel.
    EXPECT_EQ(img.Draw(&dc, 6, 6, 8, 8, &clip, false), 1);
    for (int y = 0; y < 10; y++)
        for (int x = 0; x < 10; x++) EXPECT_EQ(dc.GetPixel(x, y).rgbBlue, 1);
    // The clip is given back afterwards.
    EXPECT_EQ(dc.GetClipBox().right, 10);
}

// Doubling without smoothing maps destination columns 0 and 1 to source column 0 and columns 2 and
// 3 to source column 1 (red 8). Rows are flipped, so the top screen rows show image row 1 (blue
// 8).
TEST(CxImageDraw, StretchWithoutSmoothingPicksNearestSource) {
    CxImage img = Gradient(2, 2);
    CxMemoryDC dc(8, 8);
    EXPECT_EQ(img.Draw(&dc, 0, 0, 4, 4), 1);
    EXPECT_EQ(dc.GetPixel(0, 0).rgbRed, 0);
    EXPECT_EQ(dc.GetPixel(3, 0).rgbRed, 8);
    EXPECT_EQ(dc.GetPixel(0, 3).rgbBlue, 0);  // bottom rows show image row 0
    EXPECT_EQ(dc.GetPixel(0, 0).rgbBlue, 8);
}

// Halving 32 to 16 averages each 2 × 2 block. Column x gives red (16x + 16x + 8) / 2 = 16x + 4.
// Row y gives blue (8(31 - 2y) + 8(30 - 2y)) / 2 = 8(31 - 2y) - 4. Green is 50 everywhere, so it
// must survive unchanged.
TEST(CxImageDraw, SmoothedShrinkAveragesTwoByTwoAreas) {
    CxImage img = Gradient(32, 32);
    CxMemoryDC dc(16, 16);
    const RECT r{0, 0, 16, 16};
    EXPECT_EQ(img.Draw(&dc, r, nullptr, true), 1);
    // Each destination column averages the two source columns it covers,
    // 2x and 2x + 1, the first and the last alike.
    for (int x = 0; x < 16; x++) EXPECT_NEAR(dc.GetPixel(x, 8).rgbRed, 16 * x + 4, 1) << x;
    // Rows likewise: screen row 0 covers the top image rows 31 and 30.
    for (int y = 0; y < 16; y++)
        EXPECT_NEAR(dc.GetPixel(3, y).rgbBlue, 8 * (31 - 2 * y) - 4, 1) << y;
    EXPECT_EQ(dc.GetPixel(5, 5).rgbGreen, 50);
}

// Doubling samples destination centres: column c maps to (c + 0.5) / 2 - 0.5. Column 2k lands at k
// - 0.25, giving red 8k - 2, and column 2k + 1 at k + 0.25, giving 8k + 2. Column 0 clamps to
// source 0, and column 63 clamps to source 31, red 248.
TEST(CxImageDraw, SmoothedEnlargeInterpolatesBilinearly) {
    CxImage img = Gradient(32, 32);
    CxMemoryDC dc(64, 64);
    EXPECT_EQ(img.Draw(&dc, 0, 0, 64, 64, nullptr, true), 1);
    // Column 2k samples a quarter before source column k, 2k + 1 a quarter
    // after it; the outermost ones repeat the edge.
    for (int k = 1; k < 32; k++) EXPECT_NEAR(dc.GetPixel(2 * k, 20).rgbRed, 8 * k - 2, 1) << k;
    for (int k = 0; k < 31; k++) EXPECT_NEAR(dc.GetPixel(2 * k + 1, 20).rgbRed, 8 * k + 2, 1) << k;
    EXPECT_EQ(dc.GetPixel(0, 20).rgbRed, 0);
    EXPECT_NEAR(dc.GetPixel(63, 20).rgbRed, 8 * 31, 1);
}

namespace {

// Stored blue, green, red, so the frame's red is 40, which gives a darkness of 255 - 40 = 215.
constexpr RGBQUAD kFrame{130, 70, 40, 0};  // blue, green, red
constexpr RGBQUAD kInside{255, 255, 255, 0};

// A white picture with a 1-pixel frame, as the empty card slot's.
CxImage Framed(int32_t w, int32_t h) {
    // A 24-bit image of size w × h whose outermost row and column on each side is kFrame and the
    // rest kInside.
    CxImage img;
    img.Create(w, h, 24, 0);
    for (int32_t y = 0; y < h; y++)
        for (int32_t x = 0; x < w; x++)
            img.SetPixelColor(x, y,
                              x == 0 || y == 0 || x == w - 1 || y == h - 1 ? kFrame : kInside);
    return img;
}

// How far a drawn pixel's red is from white: 0 where nothing of the frame
// shows, 215 (255 - 40) where the frame covers the pixel.
int Darkness(const CxMemoryDC& dc, int x, int y) {
    return 255 - dc.GetPixel(x, y).rgbRed;
}

}  // namespace

// Each case draws into a surface 4 pixels larger with a 2-pixel black margin, then samples the
// middle of each side's outermost drawn row or column. spanX and spanY are the source pixels per
// destination pixel, rounded up. For 400 → 220, spanX = 619 / 220 = 2, so the left side must be at
// least 215 / 3 - 2 = 69.
TEST(CxImageDraw, AStretchedFrameKeepsAllFourSidesAlike) {
    struct Case {
        int32_t w, h;    // the picture
        int32_t cx, cy;  // drawn into
    };
    const Case cases[] = {
        {400, 237, 220, 80},   // the empty card slot
        {400, 237, 313, 231},  // a dialog ground
        {400, 237, 399, 236}, {400, 237, 37, 23},   {40, 24, 100, 60},
        {40, 24, 57, 31},     {400, 237, 220, 300},  // shrunk across, enlarged down
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " -> " << c.cx << "x" << c.cy);
        CxImage img = Framed(c.w, c.h);
        CxMemoryDC dc(c.cx + 4, c.cy + 4, RGBQUAD{0, 0, 0, 0});
        ASSERT_EQ(img.Draw(&dc, 2, 2, c.cx, c.cy, nullptr, true), 1);
        const int left = Darkness(dc, 2, 2 + c.cy / 2);
        const int right = Darkness(dc, 2 + c.cx - 1, 2 + c.cy / 2);
        const int top = Darkness(dc, 2 + c.cx / 2, 2);
        const int bottom = Darkness(dc, 2 + c.cx / 2, 2 + c.cy - 1);
        // Each side shows: at least the frame's share of its pixel.
        const int spanX = (c.w + c.cx - 1) / c.cx, spanY = (c.h + c.cy - 1) / c.cy;
        EXPECT_GE(left, 215 / (spanX + 1) - 2);
        EXPECT_GE(top, 215 / (spanY + 1) - 2);
        // Opposite sides alike.
        EXPECT_NEAR(left, right, 2);
        EXPECT_NEAR(top, bottom, 2);
        // Inside, nothing of the frame.
        EXPECT_EQ(Darkness(dc, 2 + c.cx / 2, 2 + c.cy / 2), 0);
    }
}

// A uniform image must come out exactly uniform when shrunk, doubled (800 × 474), stretched by one
// pixel, or shrunk one way and enlarged the other. Any resampling weights that do not sum to
// exactly one would show up as off-colour pixels. The colour's red is 90 and its blue 200.
TEST(CxImageDraw, AOneColourPictureStaysOneColourAtAnySize) {
    CxImage img;
    ASSERT_TRUE(img.Create(400, 237, 24, 0));
    const RGBQUAD colour{200, 170, 90, 0};
    for (int32_t y = 0; y < 237; y++)
        for (int32_t x = 0; x < 400; x++) img.SetPixelColor(x, y, colour);
    for (const auto& [cx, cy] :
         {std::pair{220, 80}, {313, 231}, {37, 23}, {800, 474}, {401, 238}, {220, 300}}) {
        CxMemoryDC dc(cx, cy, RGBQUAD{0, 0, 0, 0});
        ASSERT_EQ(img.Draw(&dc, 0, 0, cx, cy, nullptr, true), 1);
        int off = 0;
        for (int y = 0; y < cy; y++)
            for (int x = 0; x < cx; x++) {
                const RGBQUAD c = dc.GetPixel(x, y);
                off += c.rgbRed != 90 || c.rgbGreen != 170 || c.rgbBlue != 200;
            }
        EXPECT_EQ(off, 0) << cx << "x" << cy;
    }
}

// The fixture is 40 wide. The `scale` references are shrinks and the `bilinear` ones enlargements,
// each dump fixing the destination size, and every channel must be within 2.
TEST(CxImageDraw, StretchesMatchIndependentAreaAndBilinearResampling) {
    // ImageMagick's -scale averages exactly the source area under each
    // destination pixel; Pillow's bilinear enlargement samples at each
    // destination pixel's centre. Both are what a smoothed stretch draws.
    CxImage img;
    ASSERT_TRUE(img.Load(FixturePath("stretch_framed.bmp").c_str(), CXIMAGE_FORMAT_BMP));
    ASSERT_EQ(img.GetWidth(), 40u);
    const char* const references[] = {"scale22x8", "scale13x5", "scale20x12", "bilinear100x60",
                                      "bilinear57x31"};
    for (const char* reference : references) {
        SCOPED_TRACE(reference);
        RgbaPicture expected;
        ASSERT_TRUE(
            LoadRgbaDump(std::string("stretch_framed.bmp.") + reference + ".rgba", &expected));
        const int32_t cx = int32_t(expected.width), cy = int32_t(expected.height);
        CxMemoryDC dc(cx, cy, RGBQUAD{0, 0, 0, 0});
        ASSERT_EQ(img.Draw(&dc, 0, 0, cx, cy, nullptr, true), 1);
        RgbaPicture drawn;
        drawn.width = expected.width;
        drawn.height = expected.height;
        for (int32_t y = 0; y < cy; y++)
            for (int32_t x = 0; x < cx; x++) {
                const RGBQUAD c = dc.GetPixel(x, y);
                // The surface has no alpha, so drawn pixels are recorded as opaque to match the
                // RGBA dump.
                drawn.pixels.insert(drawn.pixels.end(), {c.rgbRed, c.rgbGreen, c.rgbBlue, 255});
            }
        EXPECT_LE(MaxChannelDifference(drawn, expected), 2);
    }
}

// Drawing with an alpha plane reads the background back once. At 128, the weight is a = (128 ·
// 256) >> 8 = 128, so red = (200 · 128 + 100 · 127) >> 8 = 149 and blue = (100 · 127) >> 8 = 49.
TEST(CxImageDraw, AlphaPlaneBlendsWithTheSurface) {
    CxImage img;
    ASSERT_TRUE(img.Create(3, 1, 24, 0));
    for (int x = 0; x < 3; x++) img.SetPixelColor(x, 0, RGBQUAD{0, 0, 200, 0});
    ASSERT_TRUE(img.AlphaCreate());
    img.AlphaSet(0, 0, 0);
    img.AlphaSet(1, 0, 128);
    img.AlphaSet(2, 0, 255);
    CxMemoryDC dc(3, 1, RGBQUAD{100, 100, 100, 0});
    EXPECT_EQ(img.Draw(&dc, 0, 0), 1);
    EXPECT_EQ(dc.ReadCalls(), 1);
    EXPECT_EQ(dc.GetPixel(0, 0).rgbRed, 100);  // a = 0: background
    const uint32_t a = (128u * 256u) >> 8;
    EXPECT_EQ(dc.GetPixel(1, 0).rgbRed, (200 * a + 100 * (255 - a)) >> 8);
    EXPECT_EQ(dc.GetPixel(1, 0).rgbBlue, (0 * a + 100 * (255 - a)) >> 8);
    EXPECT_EQ(dc.GetPixel(2, 0).rgbRed, 200);  // a = 255: copied
}

// A plain image is copied as is, so an alpha maximum of 0 changes nothing (red 8 at x = 1). Once a
// transparent colour and an alpha plane force blending, the alpha plane is scaled by a maximum of
// 0 and every pixel keeps the background's 9.
TEST(CxImageDraw, AlphaMaxZeroHidesOnlyInTheBlendingCase) {
    CxImage img = Gradient(2, 2);
    img.AlphaSetMax(0);
    CxMemoryDC plain(2, 2, RGBQUAD{9, 9, 9, 0});
    img.Draw(&plain, 0, 0);
    EXPECT_EQ(plain.GetPixel(1, 0).rgbRed, 8);  // alphaMax unused when plain
    CxImage blended = Gradient(2, 2);
    blended.AlphaSetMax(0);
    blended.SetTransColor(RGBQUAD{1, 1, 1, 0});
    blended.SetTransIndex(-1);
    blended.AlphaCreate();
    CxMemoryDC dc(2, 2, RGBQUAD{9, 9, 9, 0});
    blended.Draw(&dc, 0, 0);
    for (int y = 0; y < 2; y++)
        for (int x = 0; x < 2; x++) EXPECT_EQ(dc.GetPixel(x, y).rgbRed, 9);
}

// Transparency compares palette indices, not colours. Indices 1 and 2 are both (10, 20, 30), yet
// only index 1 shows the background's red 250.
TEST(CxImageDraw, TransparentIndexLeavesBackgroundEvenForEqualColours) {
    CxImage img;
    ASSERT_TRUE(img.Create(3, 1, 4, 0));
    img.SetPaletteColor(1, 10, 20, 30);
    img.SetPaletteColor(2, 10, 20, 30);  // same colour, visible
    img.SetPixelIndex(0, 0, 1);
    img.SetPixelIndex(1, 0, 2);
    img.SetPixelIndex(2, 0, 1);
    img.SetTransIndex(1);
    CxMemoryDC dc(3, 1, RGBQUAD{0, 0, 250, 0});
    EXPECT_EQ(img.Draw(&dc, 0, 0), 1);
    EXPECT_EQ(dc.GetPixel(0, 0).rgbRed, 250);
    EXPECT_EQ(dc.GetPixel(1, 0).rgbRed, 10);
    EXPECT_EQ(dc.GetPixel(2, 0).rgbRed, 250);
}

// The fifth argument is the entry's alpha. Index 0 (alpha 0) lets the green background show; index
// 1 (alpha 255) draws red. In the 24-bit part, only the pixel equal to the transparent colour (red
// 1) shows the background's red 7.
TEST(CxImageDraw, PaletteAlphaAndTransparentColour) {
    CxImage pal;
    ASSERT_TRUE(pal.Create(2, 1, 1, 0));
    pal.SetPaletteColor(0, 255, 0, 0, 0);
    pal.SetPaletteColor(1, 255, 0, 0, 255);
    pal.SetPixelIndex(1, 0, 1);
    pal.AlphaPaletteEnable(true);
    CxMemoryDC dc(2, 1, RGBQUAD{0, 255, 0, 0});
    pal.Draw(&dc, 0, 0);
    EXPECT_EQ(dc.GetPixel(0, 0).rgbGreen, 255);
    EXPECT_EQ(dc.GetPixel(1, 0).rgbRed, 255);
    CxImage rgb;
    ASSERT_TRUE(rgb.Create(2, 1, 24, 0));
    rgb.SetPixelColor(0, 0, RGBQUAD{3, 2, 1, 0});
    rgb.SetPixelColor(1, 0, RGBQUAD{3, 2, 9, 0});
    rgb.SetTransColor(RGBQUAD{3, 2, 1, 0});
    rgb.SetTransIndex(0);  // a 24-bit image: marks the colour in use
    CxMemoryDC dc2(2, 1, RGBQUAD{7, 7, 7, 0});
    rgb.Draw(&dc2, 0, 0);
    EXPECT_EQ(dc2.GetPixel(0, 0).rgbRed, 7);
    EXPECT_EQ(dc2.GetPixel(1, 0).rgbRed, 9);
}

namespace {
// A surface that cannot be read back and composes nothing either.
class BlindDC : public CxMemoryDC {
  public:
    using CxMemoryDC::CxMemoryDC;
    // Read-back always fails, and the inherited BlendArgb is left as it is.
    bool ReadPixels(int32_t, int32_t, int32_t, int32_t, uint8_t*, uint32_t) const override {
        return false;
    }
};

// A surface that cannot be read back but composes straight-alpha pixels.
class ComposingDC : public BlindDC {
  public:
    using BlindDC::BlindDC;
    // Each 32-bit value holds alpha in bits 24 to 31, red in 16 to 23, green in 8 to 15 and blue
    // in 0 to 7, not premultiplied. Each channel becomes (c · a + bg · (255 - a)) / 255.
    // `composed` counts calls.
    bool BlendArgb(int32_t x, int32_t y, int32_t w, int32_t h, const uint32_t* argb) override {
        for (int32_t yy = 0; yy < h; yy++)
            for (int32_t xx = 0; xx < w; xx++) {
                const uint32_t p = argb[size_t(yy) * w + xx];
                const uint32_t a = p >> 24;
                const RGBQUAD bg = GetPixel(x + xx, y + yy);
                auto mix = [&](uint32_t c, uint8_t b) {
                    return uint8_t((c * a + b * (255 - a)) / 255);
                };
                SetPixel(x + xx, y + yy,
                         RGBQUAD{mix(p & 0xFF, bg.rgbBlue), mix((p >> 8) & 0xFF, bg.rgbGreen),
                                 mix((p >> 16) & 0xFF, bg.rgbRed), 0});
            }
        composed++;
        return true;
    }
    int composed = 0;
};
}  // namespace

// With read-back refused, the alpha image is handed to BlendArgb once: alpha 0 keeps the green 90,
// and alpha 255 gives red 200. A surface that neither reads back nor composes still reports
// success, but blends over white, so the transparent pixel turns white.
TEST(CxImageDraw, UnreadableSurfacesComposeOrFallBackToWhite) {
    CxImage img;
    ASSERT_TRUE(img.Create(2, 1, 24, 0));
    img.SetPixelColor(0, 0, RGBQUAD{0, 0, 200, 0});
    img.SetPixelColor(1, 0, RGBQUAD{0, 0, 200, 0});
    ASSERT_TRUE(img.AlphaCreate());
    img.AlphaSet(0, 0, 0);
    img.AlphaSet(1, 0, 255);
    ComposingDC composing(2, 1, RGBQUAD{0, 90, 0, 0});
    EXPECT_EQ(img.Draw(&composing, 0, 0), 1);
    EXPECT_EQ(composing.composed, 1);
    EXPECT_EQ(composing.GetPixel(0, 0).rgbGreen, 90);  // fully transparent: background kept
    EXPECT_EQ(composing.GetPixel(1, 0).rgbRed, 200);
    BlindDC blind(2, 1, RGBQUAD{0, 90, 0, 0});
    EXPECT_EQ(img.Draw(&blind, 0, 0), 1);
    EXPECT_EQ(blind.GetPixel(0, 0).rgbGreen, 255);  // composed over white
    EXPECT_EQ(blind.GetPixel(0, 0).rgbRed, 255);
    EXPECT_EQ(blind.GetPixel(1, 0).rgbRed, 200);
}
