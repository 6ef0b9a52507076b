// Drawing pictures from files and resources.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "cximage/CxImageOperation.h"
#include "fixture_util.h"
#include "runtime/KaLog.h"

namespace {
// Keeps every Log call in memory so tests can check its level, source position and text. Configure
// accepts anything.
class CaptureLogger : public ILogger {
  public:
    KaResult Configure(const void*) override { return 0; }
    void Log(uint32_t level, const char* file, uint32_t line, const char* text) override {
        lines.push_back({level, file, line, text});
    }
    struct Line {
        uint32_t level;
        std::string file;
        uint32_t line;
        std::string text;
    };
    std::vector<Line> lines;
};

// Installs the capturing logger for the scope's lifetime and removes it on exit, so a failed
// assertion cannot leave it installed.
struct LoggerScope {
    CaptureLogger logger;
    LoggerScope() { KaLogInstall(&logger); }
    ~LoggerScope() { KaLogInstall(nullptr); }
};

// Bounding box of the pixels that differ from white.
RECT Painted(const CxMemoryDC& dc) {
    // The box starts inverted, with right and bottom at -1. A DC with no non-white pixel therefore
    // returns {width, height, -1, -1}, the shape the failure tests expect.
    RECT r{dc.Width(), dc.Height(), -1, -1};
    for (int y = 0; y < dc.Height(); y++)
        for (int x = 0; x < dc.Width(); x++) {
            const RGBQUAD c = dc.GetPixel(x, y);
            if (c.rgbRed == 255 && c.rgbGreen == 255 && c.rgbBlue == 255) continue;
            r.left = std::min(r.left, x);
            r.top = std::min(r.top, y);
            // Right and bottom are exclusive: one past the last painted pixel.
            r.right = std::max(r.right, x + 1);
            r.bottom = std::max(r.bottom, y + 1);
        }
    return r;
}

void ExpectRect(const RECT& r, int32_t l, int32_t t, int32_t rr, int32_t b) {
    EXPECT_EQ(r.left, l);
    EXPECT_EQ(r.top, t);
    EXPECT_EQ(r.right, rr);
    EXPECT_EQ(r.bottom, b);
}
}  // namespace

// The fixture is 400 x 200. With the last argument false the picture is shrunk to fit but never
// enlarged; with true it is scaled up as well.
TEST(PngFileDrawing, PlacementRules) {
    const std::string path = FixturePath("png_400x200.png");
    {
        CxMemoryDC dc(300, 300);
        const RECT rect{10, 20, 110, 120};
        // The scale is 100 / 400 = 1/4, giving 100 x 50. It is placed at the rect's top, not
        // centred vertically.
        ASSERT_TRUE(CxDrawPngFile(&dc, &rect, path, false));
        ExpectRect(Painted(dc), 10, 20, 110, 70);  // 100 x 50 at the top left
    }
    {
        CxMemoryDC dc(1000, 1000);
        const RECT rect{0, 0, 1000, 1000};
        ASSERT_TRUE(CxDrawPngFile(&dc, &rect, path, true));
        // Enlarged by 1000 / 400 = 2.5 to 1000 x 500 and aligned to the top.
        ExpectRect(Painted(dc), 0, 0, 1000, 500);
    }
    {
        CxMemoryDC dc(600, 600);
        const RECT rect{0, 0, 600, 600};
        ASSERT_TRUE(CxDrawPngFile(&dc, &rect, path, false));
        ExpectRect(Painted(dc), 100, 0, 500, 200);  // natural size, centred across
    }
    {
        CxMemoryDC dc(300, 300);
        const RECT rect{0, 0, 150, 300};  // relatively taller: width fills
        ASSERT_TRUE(CxDrawPngFile(&dc, &rect, path, false));
        // The scale is 150 / 400 = 0.375, giving 150 x 75.
        ExpectRect(Painted(dc), 0, 0, 150, 75);
    }
}

TEST(PngFileDrawing, MissingFileLogsAndFails) {
    LoggerScope scope;
    CxMemoryDC dc(10, 10);
    const RECT rect{0, 0, 10, 10};
    // The missing file fails, logs exactly one message that includes the loader's last error, and
    // leaves the DC white.
    EXPECT_FALSE(CxDrawPngFile(&dc, &rect, "/nonexistent/x.png", false));
    ASSERT_EQ(scope.logger.lines.size(), 1u);
    EXPECT_EQ(scope.logger.lines[0].level, 3u);
    EXPECT_EQ(scope.logger.lines[0].line, 274u);
    EXPECT_EQ(
        scope.logger.lines[0].text,
        "CImageOperation::DrawPng()->Failed to call CxImage::Load, image name: /nonexistent/x.png, "
        "last error: 2!");
    ExpectRect(Painted(dc), 10, 10, -1, -1);
}

TEST(PngFileDrawing, NamesAndResources) {
    EXPECT_TRUE(CxIsPngName("logo.png"));
    EXPECT_TRUE(CxIsPngName("LOGO.PnG"));
    EXPECT_FALSE(CxIsPngName("logo.bmp"));
    EXPECT_FALSE(CxIsPngName("pn"));
    // With true the name is joined to the folder; with false the path is used as given.
    EXPECT_EQ(CxImagePath("/a/Res", "b.png", true), "/a/Res/b.png");
    EXPECT_EQ(CxImagePath("/a/Res", "/c/b.png", false), "/c/b.png");
    CxMemoryDC dc(20, 20);
    const RECT rect{0, 0, 20, 20};
    // Resource 999 does not exist. Neither failure paints anything, while resource 201 draws.
    EXPECT_FALSE(CxDrawPngResource(&dc, &rect, 999));
    EXPECT_FALSE(CxDrawPngResource(&dc, &rect, 101));  // a bitmap, not a PNG resource
    ExpectRect(Painted(dc), 20, 20, -1, -1);
    EXPECT_TRUE(CxDrawPngResource(&dc, &rect, 201));
}

TEST(CxImageOperationTest, TypesAndExtensions) {
    // The type comes from the text after the last dot, read without regard to case. GetFileExt
    // returns that text with its case kept, or empty when there is no dot.
    EXPECT_EQ(CxImageOperation::GetImageType("a.JPEG"), 3u);
    EXPECT_EQ(CxImageOperation::GetImageType("a.b.gif"), 2u);
    EXPECT_EQ(CxImageOperation::GetImageType("noext"), 0u);
    EXPECT_EQ(CxImageOperation::GetFileExt("noext"), "");
    EXPECT_EQ(CxImageOperation::GetFileExt("x.tar.Png"), "Png");
    CxImageOperation op;
    // The default folder ends in /Res. The size check keeps substr from being called with an
    // out-of-range start.
    EXPECT_GE(op.GetFolder().size(), 4u);
    EXPECT_EQ(op.GetFolder().substr(op.GetFolder().size() - 4), "/Res");
}

TEST(CxImageOperationTest, PlacementModes) {
    // Each mode draws a 40 x 20 picture into a 100 x 100 rect. Clear(10) makes every pixel
    // non-white, so Painted finds the edges.
    struct Case {
        int mode;
        RECT expected;
    } cases[] = {{0, {30, 40, 70, 60}},  // natural size, centred both ways
                 {1, {0, 25, 100, 75}},  // fit: width fills, centred vertically
                 {2, {0, 0, 100, 100}},  // fill and crop
                 {3, {0, 0, 100, 100}}};
    for (const Case& c : cases) {
        CxImage image;
        ASSERT_TRUE(image.Create(40, 20, 24, 0));
        image.Clear(10);
        CxImageOperation op;
        CxMemoryDC dc(100, 100);
        const RECT rect{0, 0, 100, 100};
        // Mode 0 keeps 40 x 20 centred: (100 - 40) / 2 = 30 and (100 - 20) / 2 = 40. Mode 1 scales
        // by 2.5 to 100 x 50 with its top at 25. Mode 2 scales by 5 to 200 x 100 and is cropped to
        // the rect.
        EXPECT_EQ(op.DrawResampled(&dc, &rect, image, c.mode), 1) << c.mode;
        const RECT p = Painted(dc);
        ExpectRect(p, c.expected.left, c.expected.top, c.expected.right, c.expected.bottom);
    }
    CxImage big;
    ASSERT_TRUE(big.Create(400, 100, 24, 0));
    CxImageOperation op;
    CxMemoryDC dc(100, 100);
    const RECT rect{0, 0, 100, 100};
    // At 400 x 100, mode 0 exceeds the rect, so the picture is fitted at 1/4 to 100 x 25. Its top
    // is (100 - 25) / 2 = 37.5, drawn from row 37.
    EXPECT_EQ(op.DrawResampled(&dc, &rect, big, 0), 1);
    ExpectRect(Painted(dc), 0, 37, 100, 62);  // too big: fit, 100 x 25 centred
    const RECT empty{5, 5, 5, 9};
    // A zero-width rect draws nothing and returns 0.
    EXPECT_EQ(op.DrawResampled(&dc, &empty, big, 1), 0);
}

TEST(CxImageOperationTest, FillAndCropKeepsTheMiddle) {
    // Left half black, right half grey, 40 x 10; into 20 x 20 the picture
    // is scaled to 80 x 20 and its middle 20 columns stay: half and half.
    CxImage image;
    ASSERT_TRUE(image.Create(40, 10, 24, 0));
    for (int y = 0; y < 10; y++)
        for (int x = 20; x < 40; x++) image.SetPixelColor(x, y, RGBQUAD{100, 100, 100, 0});
    CxImageOperation op;
    CxMemoryDC dc(20, 20);
    const RECT rect{0, 0, 20, 20};
    ASSERT_EQ(op.DrawResampled(&dc, &rect, image, 2), 1);
    // Column 2 lies in the black half and column 17 in the grey half.
    EXPECT_EQ(dc.GetPixel(2, 10).rgbRed, 0);
    EXPECT_EQ(dc.GetPixel(17, 10).rgbRed, 100);
}

TEST(CxImageOperationTest, GifIsDrawnAsItsLastFrame) {
    CxImageOperation op;
    CxMemoryDC dc(24, 20);
    const RECT rect{0, 0, 24, 20};
    // The mode 3 drawing is compared with frame 2 loaded alone and drawn to the same rect,
    // checking red and blue at every pixel.
    ASSERT_EQ(op.DrawImage(&dc, &rect, "gif_anim_disposal1.gif", 3), 1);
    CxImage last;
    // SetFrame before Load chooses which frame the GIF decoder keeps.
    last.SetFrame(2);
    ASSERT_TRUE(last.Load(FixturePath("gif_anim_disposal1.gif").c_str(), CXIMAGE_FORMAT_GIF));
    CxMemoryDC ref(24, 20);
    ASSERT_EQ(last.Draw(&ref, rect, nullptr, true), 1);
    for (int y = 0; y < 20; y++)
        for (int x = 0; x < 24; x++) {
            ASSERT_EQ(dc.GetPixel(x, y).rgbRed, ref.GetPixel(x, y).rgbRed) << x << "," << y;
            ASSERT_EQ(dc.GetPixel(x, y).rgbBlue, ref.GetPixel(x, y).rgbBlue) << x << "," << y;
        }
}

TEST(CxImageOperationTest, GifOfPartialFramesWithOwnPalettesIsDrawnAsItsLastFrame) {
    // Pillow's composition of the last of three frames, drawn at its own size.
    RgbaPicture expected;
    ASSERT_TRUE(LoadRgbaDump("gif_truecolour_screen.gif.2.rgba", &expected));
    LoggerScope scope;
    CxImageOperation op;
    const int32_t w = int32_t(expected.width), h = int32_t(expected.height);
    CxMemoryDC dc(w, h);
    const RECT rect{0, 0, w, h};
    ASSERT_EQ(op.DrawImage(&dc, &rect, "gif_truecolour_screen.gif", 0), 1);
    // No log line: the partial frames with their own palettes compose without any reported error.
    EXPECT_TRUE(scope.logger.lines.empty());
    for (int32_t y = 0; y < h; y++)
        for (int32_t x = 0; x < w; x++) {
            const uint8_t* p = expected.pixels.data() + (size_t(y) * w + x) * 4;
            ASSERT_EQ(p[3], 255) << x << "," << y;  // nothing of it is transparent
            const RGBQUAD c = dc.GetPixel(x, y);
            ASSERT_EQ(c.rgbRed, p[0]) << x << "," << y;
            ASSERT_EQ(c.rgbGreen, p[1]) << x << "," << y;
            ASSERT_EQ(c.rgbBlue, p[2]) << x << "," << y;
        }
}

TEST(CxImageOperationTest, MissingOrBrokenFilesLogAndDrawNothing) {
    LoggerScope scope;
    CxImageOperation op;
    CxMemoryDC dc(10, 10);
    const RECT rect{0, 0, 10, 10};
    // The missing file and the truncated PNG fail alike: each returns 0 and logs the same message
    // once.
    EXPECT_EQ(op.DrawImage(&dc, &rect, "no_such_file.png", 1), 0);
    EXPECT_EQ(op.DrawImage(&dc, &rect, "png_truncated.png", 1), 0);
    ASSERT_EQ(scope.logger.lines.size(), 2u);
    EXPECT_EQ(scope.logger.lines[0].text, "CxImageOperation::DrawImage load image error!!");
    EXPECT_EQ(scope.logger.lines[0].line, 101u);
    // Neither failure paints the DC.
    ExpectRect(Painted(dc), 10, 10, -1, -1);
    // The same object still draws a valid BMP after the two failures.
    EXPECT_EQ(op.DrawImage(&dc, &rect, "bmp_24bit.bmp", 3), 1);
}
