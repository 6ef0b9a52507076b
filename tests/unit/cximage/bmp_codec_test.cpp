// BMP codec against Pillow's decodes of the committed fixtures.
#include <gtest/gtest.h>

#include <cstring>

#include "cximage/CxImage.h"
#include "cximage/CxStream.h"
#include "fixture_util.h"

// Parameterised by fixture file name; each name also names its `.rgba` reference dump.
class BmpReference : public ::testing::TestWithParam<const char*> {};

// Each fixture is decoded twice: once as BMP, and once as UNKNOWN so that format detection must
// also land on BMP. Both decodes must match the reference RGBA exactly, with a maximum channel
// difference of 0.
TEST_P(BmpReference, MatchesReferenceExactly) {
    const std::string name = GetParam();
    RgbaPicture expected;
    ASSERT_TRUE(LoadRgbaDump(name + ".rgba", &expected)) << name;
    const std::vector<uint8_t> file = ReadFixture(name);
    for (uint32_t type : {uint32_t(CXIMAGE_FORMAT_BMP), uint32_t(CXIMAGE_FORMAT_UNKNOWN)}) {
        CxImage img;
        ASSERT_TRUE(img.Decode(file.data(), file.size(), type))
            << name << ": " << img.GetLastError();
        EXPECT_EQ(img.GetType(), uint32_t(CXIMAGE_FORMAT_BMP));
        EXPECT_EQ(MaxChannelDifference(CanonicalRgba(img), expected), 0) << name;
    }
}

// The names cover 1-, 4-, 8-, 16- (555 and 565), 24- and 32-bit pixels, a top-down file, an OS/2
// header, a `.dib`, and RLE8 and RLE4 compression.
INSTANTIATE_TEST_SUITE_P(Files, BmpReference,
                         ::testing::Values("bmp_1bit.bmp", "bmp_4bit.bmp", "bmp_8bit.bmp",
                                           "bmp_24bit.bmp", "bmp_24bit_topdown.bmp",
                                           "bmp_os2_4bit.bmp", "dib_8bit.dib", "bmp_rle8.bmp",
                                           "bmp_rle4.bmp", "bmp_16bit_555.bmp", "bmp_16bit_565.bmp",
                                           "bmp_32bit_alpha.bmp", "bmp_32bit_noalpha.bmp"));

// Indexed depths keep their bpp, while 16- and 32-bit files come out as 24 bpp. Both 32-bit files
// get an alpha plane, including the one named noalpha. The 72 dpi follows from 2835 × 0.0254 =
// 72.009, rounded.
TEST(BmpCodec, BitDepthsResolutionAndAlphaPlane) {
    struct Case {
        const char* name;
        uint32_t bpp;
        bool alpha;
    } cases[] = {{"bmp_1bit.bmp", 1, false},        {"bmp_4bit.bmp", 4, false},
                 {"bmp_8bit.bmp", 8, false},        {"bmp_16bit_565.bmp", 24, false},
                 {"bmp_32bit_alpha.bmp", 24, true}, {"bmp_32bit_noalpha.bmp", 24, true}};
    for (const Case& c : cases) {
        CxImage img;
        ASSERT_TRUE(img.Load(FixturePath(c.name).c_str(), CXIMAGE_FORMAT_BMP)) << c.name;
        EXPECT_EQ(img.GetBpp(), c.bpp) << c.name;
        EXPECT_EQ(img.AlphaIsValid(), c.alpha) << c.name;
        EXPECT_EQ(img.GetXDPI(), 72) << c.name;  // 2835 pels per metre
    }
}

// With the escape set to -1, Decode reads only the header: the width and height are filled in (13
// × 7), but no pixels are made, so the image is not valid.
TEST(BmpCodec, HeaderOnlyRequestReportsSize) {
    const std::vector<uint8_t> file = ReadFixture("bmp_24bit.bmp");
    CxImage img;
    img.SetEscape(-1);
    ASSERT_TRUE(img.Decode(file.data(), file.size(), CXIMAGE_FORMAT_BMP));
    EXPECT_EQ(img.GetWidth(), 13u);
    EXPECT_EQ(img.GetHeight(), 7u);
    EXPECT_FALSE(img.IsValid());
}

TEST(BmpCodec, RefusesBadHeaders) {
    {
        // The fixture's v5 header lacks its size, and the decoder reports the info-header error.
        const std::vector<uint8_t> file = ReadFixture("bmp_v5_nosize.bmp");
        CxImage img;
        EXPECT_FALSE(img.Decode(file.data(), file.size(), CXIMAGE_FORMAT_BMP));
        EXPECT_STREQ(img.GetLastError(), "Error reading BMP info");
    }
    {
        // Three bytes are too short to hold the file header, even though they begin with "BM".
        const uint8_t tiny[] = {'B', 'M', 0};
        CxImage img;
        EXPECT_FALSE(img.Decode(tiny, sizeof(tiny), CXIMAGE_FORMAT_BMP));
        EXPECT_STREQ(img.GetLastError(), "Not a BMP");
    }
    {
        std::vector<uint8_t> file = ReadFixture("bmp_24bit.bmp");
        // Byte 14 is the low byte of the info header's size field, which directly follows the
        // 14-byte file header.
        file[14] = 20;  // header sizes 13 to 39 are refused
        CxImage img;
        EXPECT_FALSE(img.Decode(file.data(), file.size(), CXIMAGE_FORMAT_BMP));
        EXPECT_STREQ(img.GetLastError(), "Error reading BMP info");
    }
    {
        std::vector<uint8_t> file = ReadFixture("bmp_8bit.bmp");
        // Byte 30 is the low byte of biCompression (14 + 16), so 9 is outside the compression
        // values this decoder accepts.
        file[30] = 9;  // unknown compression for an indexed file
        CxImage img;
        EXPECT_FALSE(img.Decode(file.data(), file.size(), CXIMAGE_FORMAT_BMP));
        EXPECT_STREQ(img.GetLastError(), "compression type not supported");
    }
}

// Builds a bare 40-byte-header DIB with the given fields and trailing data.
static std::vector<uint8_t> MakeDib(int32_t w, int32_t h, uint16_t bpp, uint32_t compression,
                                    const std::vector<uint8_t>& tail) {
    // Only size, dimensions, planes, bit depth and compression are set; every other field is zero.
    // Decode receives this header with no 14-byte file header in front, and the struct's bytes are
    // copied as they lie in memory.
    BITMAPINFOHEADER bih{};
    bih.biSize = 40;
    bih.biWidth = w;
    bih.biHeight = h;
    bih.biPlanes = 1;
    bih.biBitCount = bpp;
    bih.biCompression = compression;
    std::vector<uint8_t> out(sizeof(bih) + tail.size());
    std::memcpy(out.data(), &bih, sizeof(bih));
    if (!tail.empty()) std::memcpy(out.data() + sizeof(bih), tail.data(), tail.size());
    return out;
}

// Each case must be refused before allocation, with only 64 bytes of data behind the header.
// 65536² × 3 bytes overflows 32 bits, a width is negative, INT32_MIN has no positive counterpart,
// a width is zero, and 0x7FFFFFFF × 4 bytes is far too large. After the failure the image must
// stay invalid.
TEST(BmpCodec, HostileSizesAreRefusedNotAllocatedSmall) {
    struct Case {
        int32_t w, h;
        uint16_t bpp;
    } cases[] = {
        {65536, 65536, 24}, {-5, 4, 24}, {4, INT32_MIN, 24}, {0, 3, 8}, {0x7FFFFFFF, 2, 32}};
    for (const Case& c : cases) {
        const std::vector<uint8_t> dib =
            MakeDib(c.w, c.h, c.bpp, 0, std::vector<uint8_t>(64, 0xAB));
        CxImage img;
        EXPECT_FALSE(img.Decode(dib.data(), dib.size(), CXIMAGE_FORMAT_BMP)) << c.w << "x" << c.h;
        EXPECT_FALSE(img.IsValid());
    }
}

TEST(BmpCodec, RleRunsStopAtRowEndAndGapsStayBlack) {
    // 4 x 2 RLE8: a run of 200 pixels on the first row, a delta past the
    // picture, an absolute run overlong for the row, then end of bitmap.
    std::vector<uint8_t> palette(256 * 4, 0);
    // Palette entries are stored blue, green, red, reserved, so offset 2 of entry 5 is its red.
    palette[4 * 5 + 2] = 255;  // entry 5 red
    std::vector<uint8_t> tail = palette;
    // The stream reads: a run of 200 × index 5; escape 0,2 with a delta of (250, 250); escape 0,6
    // with an absolute run of six 5s; escape 0,1 for end of bitmap. Compression 1 is RLE8.
    const uint8_t rle[] = {200, 5, 0, 2, 250, 250, 0, 6, 5, 5, 5, 5, 5, 5, 0, 1};
    tail.insert(tail.end(), rle, rle + sizeof(rle));
    std::vector<uint8_t> dib = MakeDib(4, 2, 8, 1, tail);
    CxImage img;
    ASSERT_TRUE(img.Decode(dib.data(), dib.size(), CXIMAGE_FORMAT_BMP)) << img.GetLastError();
    // The 200-pixel run is cut at the 4-pixel row, and the delta leaves the picture, so the
    // absolute run never lands and the other row stays index 0.
    for (int x = 0; x < 4; x++) EXPECT_EQ(img.GetPixelIndex(x, 0), 5);
    for (int x = 0; x < 4; x++) EXPECT_EQ(img.GetPixelIndex(x, 1), 0);  // never reached: black
    // RLE4 with an absolute run longer than the stride.
    std::vector<uint8_t> tail4(16 * 4, 0);
    // Escape 0,40 is an absolute run of 40 nibbles (20 bytes) for a 3-pixel row, compression 2
    // (RLE4). Pixels 0 and 2 take nibbles 1 and 3, from bytes 0x12 and 0x34.
    const uint8_t rle4[] = {0,    40,   0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE, 0xF0, 0x12, 0x34,
                            0x56, 0x78, 0x9A, 0xBC, 0xDE, 0xF0, 0x12, 0x34, 0x56, 0x78, 0,    1};
    tail4.insert(tail4.end(), rle4, rle4 + sizeof(rle4));
    dib = MakeDib(3, 1, 4, 2, tail4);
    CxImage img4;
    ASSERT_TRUE(img4.Decode(dib.data(), dib.size(), CXIMAGE_FORMAT_BMP));
    EXPECT_EQ(img4.GetPixelIndex(0, 0), 1);
    EXPECT_EQ(img4.GetPixelIndex(2, 0), 3);
}

// Compression 3 reads three masks (red, green, blue) after the header. Whatever the mask (zero,
// wide, or one high bit), decoding must still succeed as 24 bpp; 16 trailing bytes cover the 2 × 2
// pixels at both depths.
TEST(BmpCodec, HostileBitfieldMasksGiveBoundedShifts) {
    // Masks with a zero, a full-width and a high, narrow field.
    const uint32_t masks[][3] = {{0, 0, 0}, {0xFFFF, 0x8000, 1}, {0xFFFFFFFF, 0x80000000, 0}};
    for (const auto& m : masks) {
        std::vector<uint8_t> tail(12);
        std::memcpy(tail.data(), m, 12);
        for (int i = 0; i < 16; i++) tail.push_back(uint8_t(0xF0 + i));
        for (uint16_t bpp : {uint16_t(16), uint16_t(32)}) {
            const std::vector<uint8_t> dib = MakeDib(2, 2, bpp, 3, tail);
            CxImage img;
            ASSERT_TRUE(img.Decode(dib.data(), dib.size(), CXIMAGE_FORMAT_BMP));
            EXPECT_EQ(img.GetBpp(), 24u);
        }
    }
    // A 0xFFFF green mask on 16 bits keeps the top byte of the value.
    std::vector<uint8_t> tail(12);
    const uint32_t m[3] = {0, 0xFFFF, 0};
    std::memcpy(tail.data(), m, 12);
    // The one pixel is 0x1234, stored little-endian and padded to a 4-byte row.
    const uint8_t px[] = {0x34, 0x12, 0, 0};
    tail.insert(tail.end(), px, px + 4);
    const std::vector<uint8_t> dib = MakeDib(1, 1, 16, 3, tail);
    CxImage img;
    ASSERT_TRUE(img.Decode(dib.data(), dib.size(), CXIMAGE_FORMAT_BMP));
    // The 16-bit green field is scaled down to 8 bits, so only its top byte, 0x12, remains; a zero
    // red mask yields 0.
    EXPECT_EQ(img.GetPixelColor(0, 0).rgbGreen, 0x12);
    EXPECT_EQ(img.GetPixelColor(0, 0).rgbRed, 0);
}

TEST(BmpCodec, TruncatedPixelDataShowsBlackBeyondTheEnd) {
    std::vector<uint8_t> file = ReadFixture("bmp_24bit.bmp");
    // The file keeps its 54 header bytes and only 40 bytes of pixels.
    file.resize(54 + 40);  // less than one row of 13 pixels... plus a little
    CxImage img;
    // A short file still decodes; pixels with no data behind them read as zero.
    ASSERT_TRUE(img.Decode(file.data(), file.size(), CXIMAGE_FORMAT_BMP));
    EXPECT_EQ(img.GetPixelColor(12, 6).rgbRed, 0);
    EXPECT_EQ(img.GetPixelColor(12, 6).rgbGreen, 0);
}

TEST(CxImageLoad, DispatchAndErrors) {
    CxImage img;
    // A null stream fails with its own message, before any format is tried.
    EXPECT_FALSE(img.Decode(static_cast<CxStream*>(nullptr), 1));
    EXPECT_STREQ(img.GetLastError(), "null file handler");
    const uint8_t junk[] = "this is not a picture at all";
    // Junk fails the same way whether the type is given as 5 or left to detection (0).
    EXPECT_FALSE(img.Decode(junk, sizeof(junk), 5));
    EXPECT_STREQ(img.GetLastError(), "Decode: Unknown or wrong format");
    EXPECT_FALSE(img.Decode(junk, sizeof(junk), 0));
    EXPECT_STREQ(img.GetLastError(), "Decode: Unknown or wrong format");
    img.SetLastError("before");
    // A file that cannot be opened leaves the previous error text untouched.
    EXPECT_FALSE(img.Load("/nonexistent/picture.bmp", 1));
    EXPECT_STREQ(img.GetLastError(), "before");
    // The UTF-16 path overload must fail on a missing file too.
    EXPECT_FALSE(img.Load(u"/nonexistent/picture.bmp", 1));
}

// After a decode fails partway, the image loaded before must still be valid and show the same
// pixels.
TEST(CxImageLoad, FailedDecodeKeepsPreviousPicture) {
    CxImage img;
    ASSERT_TRUE(img.Load(FixturePath("bmp_24bit.bmp").c_str(), CXIMAGE_FORMAT_BMP));
    const RGBQUAD before = img.GetPixelColor(3, 3);
    const uint8_t junk[] = "BMnonsense";
    EXPECT_FALSE(img.Decode(junk, sizeof(junk), CXIMAGE_FORMAT_BMP));
    ASSERT_TRUE(img.IsValid());
    EXPECT_EQ(img.GetPixelColor(3, 3).rgbRed, before.rgbRed);
}

TEST(CxImageLoad, ResourcesById) {
    CxImage img;
    // Resource 101 is decoded like the 8-bit fixture and must match its dump exactly.
    ASSERT_TRUE(img.LoadResource(101, "BITMAP", CXIMAGE_FORMAT_BMP)) << img.GetLastError();
    EXPECT_EQ(img.GetBpp(), 8u);
    RgbaPicture expected;
    ASSERT_TRUE(LoadRgbaDump("bmp_8bit.bmp.rgba", &expected));
    EXPECT_EQ(MaxChannelDifference(CanonicalRgba(img), expected), 0);
    // Resource type names match regardless of case, and an UNKNOWN format is detected as 24-bit
    // BMP.
    EXPECT_TRUE(img.LoadResource(102, "bitmap", CXIMAGE_FORMAT_UNKNOWN));
    EXPECT_EQ(img.GetBpp(), 24u);
    EXPECT_FALSE(img.LoadResource(999, "BITMAP", CXIMAGE_FORMAT_BMP));
    EXPECT_STREQ(img.GetLastError(), "Unable to load resource!");
    // The PNG resource type does not find resource 101.
    EXPECT_FALSE(img.LoadResource(101, "PNG", CXIMAGE_FORMAT_PNG));
}
