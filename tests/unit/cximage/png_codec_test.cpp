// PNG codec against Pillow's decodes of every colour type and bit depth.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cximage/CxImage.h"
#include "fixture_util.h"

// Builds the parameter list: each of the fifteen colour-type and bit-depth bases gives a plain and
// an "_interlaced" name, then five single tRNS and pHYs fixtures follow, then both 16-bit
// colour-key bases in both variants, 39 names in all.
static std::vector<std::string> PngFixtures() {
    std::vector<std::string> names;
    for (const char* base :
         {"png_grey1", "png_grey2", "png_grey4", "png_grey8", "png_grey16", "png_rgb8", "png_rgb16",
          "png_rgba8", "png_rgba16", "png_greyalpha8", "png_greyalpha16", "png_palette1",
          "png_palette2", "png_palette4", "png_palette8"}) {
        names.push_back(std::string(base) + ".png");
        names.push_back(std::string(base) + "_interlaced.png");
    }
    for (const char* extra : {"png_palette_trns.png", "png_palette_trns1.png", "png_grey8_trns.png",
                              "png_rgb8_trns.png", "png_phys.png"})
        names.push_back(extra);
    // 16-bit colour keys: transparent only where all 16 bits match.
    for (const char* base : {"png_grey16_trns", "png_rgb16_trns"}) {
        names.push_back(std::string(base) + ".png");
        names.push_back(std::string(base) + "_interlaced.png");
    }
    return names;
}

// Value-parameterised fixture: each instance gets one fixture file name through GetParam.
class PngReference : public ::testing::TestWithParam<std::string> {};

// The ".rgba" dump loads first, so a missing reference fails before any decoding. A maximum
// channel difference of 0 demands an exact match, and the codec option must be 1 exactly when the
// name contains "interlaced".
TEST_P(PngReference, MatchesReferenceExactly) {
    const std::string name = GetParam();
    RgbaPicture expected;
    ASSERT_TRUE(LoadRgbaDump(name + ".rgba", &expected)) << name;
    const std::vector<uint8_t> file = ReadFixture(name);
    CxImage img;
    ASSERT_TRUE(img.Decode(file.data(), file.size(), CXIMAGE_FORMAT_PNG)) << img.GetLastError();
    EXPECT_EQ(img.GetType(), uint32_t(CXIMAGE_FORMAT_PNG));
    EXPECT_EQ(MaxChannelDifference(CanonicalRgba(img), expected), 0) << name;
    EXPECT_EQ(img.GetCodecOption(CXIMAGE_FORMAT_PNG),
              name.find("interlaced") != std::string::npos ? 1u : 0u);
}

// ValuesIn calls PngFixtures once at registration, giving one "Files/" instance per name.
INSTANTIATE_TEST_SUITE_P(Files, PngReference, ::testing::ValuesIn(PngFixtures()));

// The table expects 2-bit sources widened to 4 bpp and 16-bit samples narrowed to 8 or 24. Alpha
// sources report a separate alpha channel on top of 24 or 8 bpp instead of a wider pixel.
TEST(PngCodec, PixelFormatsPerColourType) {
    struct Case {
        const char* name;
        uint32_t bpp;
        bool alpha;
    } cases[] = {{"png_grey1.png", 1, false},      {"png_grey2.png", 4, false},
                 {"png_grey4.png", 4, false},      {"png_grey16.png", 8, false},
                 {"png_rgb16.png", 24, false},     {"png_rgba8.png", 24, true},
                 {"png_greyalpha16.png", 8, true}, {"png_palette2.png", 4, false},
                 {"png_palette8.png", 8, false}};
    for (const Case& c : cases) {
        CxImage img;
        ASSERT_TRUE(img.Load(FixturePath(c.name).c_str(), CXIMAGE_FORMAT_PNG)) << c.name;
        EXPECT_EQ(img.GetBpp(), c.bpp) << c.name;
        EXPECT_EQ(img.AlphaIsValid(), c.alpha) << c.name;
    }
}

// 255 / 3 = 85 = 0x55, so four evenly spaced greys fill the palette. Indices of at most 3 in
// stored row 0 show the 2-bit values were not scaled into the wider 4-bit range.
TEST(PngCodec, TwoBitGreyKeepsIndicesWithFourGreyEntries) {
    CxImage img;
    ASSERT_TRUE(img.Load(FixturePath("png_grey2.png").c_str(), CXIMAGE_FORMAT_PNG));
    const uint8_t expected[4] = {0x00, 0x55, 0xAA, 0xFF};
    for (int i = 0; i < 4; i++) EXPECT_EQ(img.GetPaletteColor(uint8_t(i)).rgbRed, expected[i]);
    for (int x = 0; x < 19; x++) EXPECT_LE(img.GetPixelIndex(x, 0), 3);
    // Top-left pixel of the pattern: (x * 7 + y * 3) % 4 at x = 1, y = 0.
    EXPECT_EQ(img.GetPixelIndex(1, int32_t(img.GetHeight()) - 1), 3);
}

// Palette tRNS values land in each entry's rgbReserved, and entries the test expects opaque read
// 255. An RGB colour key becomes the transparent colour (red 80, green 40, blue 100) with index 0.
// A grey key comes back as transparent index 24.
TEST(PngCodec, TransparencyFromTrns) {
    CxImage pal;
    ASSERT_TRUE(pal.Load(FixturePath("png_palette_trns.png").c_str(), CXIMAGE_FORMAT_PNG));
    EXPECT_TRUE(pal.AlphaPaletteIsEnabled());
    EXPECT_EQ(pal.GetPaletteColor(1).rgbReserved, 64);
    EXPECT_EQ(pal.GetPaletteColor(9).rgbReserved, 255);
    CxImage one;
    ASSERT_TRUE(one.Load(FixturePath("png_palette_trns1.png").c_str(), CXIMAGE_FORMAT_PNG));
    EXPECT_EQ(one.GetPaletteColor(0).rgbReserved, 0);
    EXPECT_EQ(one.GetPaletteColor(1).rgbReserved, 255);
    CxImage rgb;
    ASSERT_TRUE(rgb.Load(FixturePath("png_rgb8_trns.png").c_str(), CXIMAGE_FORMAT_PNG));
    EXPECT_EQ(rgb.GetTransIndex(), 0);
    EXPECT_EQ(rgb.GetTransColor().rgbRed, 80);
    EXPECT_EQ(rgb.GetTransColor().rgbGreen, 40);
    EXPECT_EQ(rgb.GetTransColor().rgbBlue, 100);
    CxImage grey;
    ASSERT_TRUE(grey.Load(FixturePath("png_grey8_trns.png").c_str(), CXIMAGE_FORMAT_PNG));
    EXPECT_EQ(grey.GetTransIndex(), 24);
}

// Distinct horizontal and vertical densities (300 and 96) catch swapped or merged pHYs axes.
TEST(PngCodec, ResolutionFromPhys) {
    CxImage img;
    ASSERT_TRUE(img.Load(FixturePath("png_phys.png").c_str(), CXIMAGE_FORMAT_PNG));
    EXPECT_EQ(img.GetXDPI(), 300);
    EXPECT_EQ(img.GetYDPI(), 96);
}

// Each interlaced file must decode exactly like its plain twin; the bases cover 16-bit alpha, grey
// with alpha, 4-bit palette and packed 2-bit grey.
TEST(PngCodec, InterlacedTwinsAgree) {
    for (const char* base : {"png_rgba16", "png_greyalpha8", "png_palette4", "png_grey2"}) {
        CxImage a, b;
        ASSERT_TRUE(a.Load(FixturePath(std::string(base) + ".png").c_str(), CXIMAGE_FORMAT_PNG));
        ASSERT_TRUE(
            b.Load(FixturePath(std::string(base) + "_interlaced.png").c_str(), CXIMAGE_FORMAT_PNG));
        EXPECT_EQ(MaxChannelDifference(CanonicalRgba(a), CanonicalRgba(b)), 0) << base;
    }
}

// A failed Load must report "Read Error" and leave the earlier picture untouched, pixel for pixel.
TEST(PngCodec, TruncatedFileFailsAndKeepsPreviousPicture) {
    CxImage img;
    ASSERT_TRUE(img.Load(FixturePath("png_rgb8.png").c_str(), CXIMAGE_FORMAT_PNG));
    const RgbaPicture before = CanonicalRgba(img);
    EXPECT_FALSE(img.Load(FixturePath("png_truncated.png").c_str(), CXIMAGE_FORMAT_PNG));
    EXPECT_STREQ(img.GetLastError(), "Read Error");
    EXPECT_EQ(MaxChannelDifference(CanonicalRgba(img), before), 0);
}

// With escape set to -1, Decode stops after the header: it succeeds and knows the 19 x 11 size,
// but holds no pixels, so IsValid is false. A text file must then fail with a PNG-specific error,
// neither empty nor the generic unknown-format one.
TEST(PngCodec, HeaderOnlyAndNotAPng) {
    const std::vector<uint8_t> file = ReadFixture("png_rgba8.png");
    CxImage img;
    img.SetEscape(-1);
    ASSERT_TRUE(img.Decode(file.data(), file.size(), CXIMAGE_FORMAT_PNG));
    EXPECT_EQ(img.GetWidth(), 19u);
    EXPECT_EQ(img.GetHeight(), 11u);
    EXPECT_FALSE(img.IsValid());
    CxImage text;
    EXPECT_FALSE(
        text.Load(FixturePath("../../unit/cximage/resources.txt").c_str(), CXIMAGE_FORMAT_PNG));
    EXPECT_STRNE(text.GetLastError(), "Decode: Unknown or wrong format");
    EXPECT_STRNE(text.GetLastError(), "");
}

// Resource 201 of type "PNG" must load with its alpha channel.
TEST(PngCodec, ResourceById) {
    CxImage img;
    ASSERT_TRUE(img.LoadResource(201, "PNG", CXIMAGE_FORMAT_PNG));
    EXPECT_TRUE(img.AlphaIsValid());
}
