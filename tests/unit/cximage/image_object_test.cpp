// The image object: creation limits, pixel model, palette, alpha, copies.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>

#include "cximage/CxImage.h"

// Each case has a zero or negative side, INT_MIN included. Create returns null, the object stays
// invalid and the same message is stored whichever side is wrong.
TEST(CxImageCreate, RefusesEmptyAndNegativeSizes) {
    struct Case {
        int32_t w, h;
    } cases[] = {{10, 0}, {0, 10}, {-1, 10}, {10, -5}, {10, INT_MIN}, {INT_MIN, INT_MIN}};
    for (const Case& c : cases) {
        CxImage img;
        EXPECT_EQ(img.Create(c.w, c.h, 8, 1), nullptr) << c.w << "x" << c.h;
        EXPECT_FALSE(img.IsValid());
        EXPECT_STREQ(img.GetLastError(),
                     "CxImage::Create : width and height must be greater than zero");
    }
}

// Every case asks for more than the memory cap. 10000 x 10000 at 24 bits is 300,000,000 pixel
// bytes. INT_MAX x 1 at 24 bits needs a row size beyond 32 bits, so the size must be checked
// without wrapping.
TEST(CxImageCreate, RefusesRequestsOverTheMemoryLimitInsteadOfWrapping) {
    struct Case {
        int32_t w, h;
        uint32_t bpp;
    } cases[] = {{10000, 10000, 24},
                 {65536, 65536, 24},
                 {INT_MAX, INT_MAX, 1},
                 {INT_MAX, 1, 24},
                 {16384, 16384, 8}};
    for (const Case& c : cases) {
        CxImage img;
        EXPECT_EQ(img.Create(c.w, c.h, c.bpp, 4), nullptr) << c.w << "x" << c.h;
        EXPECT_STREQ(img.GetLastError(), "CXIMAGE_MAX_MEMORY exceeded");
    }
    // Just below the limit, counted with header and palette, is accepted.
    CxImage ok;
    // 8192 x 8191 x 3 is 201,302,016 pixel bytes. 16384 x 16384 at 8 bits (268,435,456 bytes) is
    // refused above, so the cap lies between the two.
    EXPECT_NE(ok.Create(8192, 8191, 24, 4), nullptr);
}

TEST(CxImageCreate, RoundsBitsAndZeroFillsPixels) {
    CxImage img;
    // A request for 2 bits is raised to 4 bits with a 16-entry palette. 3 pixels at 4 bits fill 12
    // bits, which is 2 bytes, padded to a 4-byte row.
    ASSERT_NE(img.Create(3, 2, 2, 0), nullptr);
    EXPECT_EQ(img.GetBpp(), 4u);
    EXPECT_EQ(img.GetNumColors(), 16u);
    EXPECT_EQ(img.GetEffWidth(), 4u);
    // A width of 37 leaves padding in every row at each depth, so the loop also checks that the
    // padding bytes start at zero.
    for (uint32_t bpp : {1u, 4u, 8u, 24u}) {
        CxImage z;
        ASSERT_NE(z.Create(37, 5, bpp, 0), nullptr);
        const uint8_t* bits = z.GetBits();
        for (uint32_t i = 0; i < z.GetHeader().biSizeImage; i++) ASSERT_EQ(bits[i], 0) << bpp;
    }
    CxImage big;
    ASSERT_NE(big.Create(17, 3, 24, 0), nullptr);
    // 17 x 3 bytes is 51 per row, padded to 52. GetSize adds the 40-byte header and no palette at
    // 24 bits: 40 + 52 x 3.
    EXPECT_EQ(big.GetEffWidth(), 52u);
    EXPECT_EQ(big.GetSize(), 40u + 52u * 3u);
    EXPECT_EQ(static_cast<BITMAPINFOHEADER*>(big.GetDIB())->biSizeImage, 52u * 3u);
}

TEST(CxImageSettings, TransIndexDpiAndTypeNames) {
    CxImage img;
    ASSERT_TRUE(img.Create(4, 4, 8, 1));
    // An index past the 256-entry palette is stored as 0, while -1 is kept as given.
    img.SetTransIndex(300);
    EXPECT_EQ(img.GetTransIndex(), 0);
    img.SetTransIndex(-1);
    EXPECT_EQ(img.GetTransIndex(), -1);
    // A DPI of 0 falls back to 96, which the header holds as 3780 pixels per metre (96 / 0.0254 ≈
    // 3779.5, rounded).
    img.SetXDPI(0);
    EXPECT_EQ(img.GetXDPI(), 96);
    EXPECT_EQ(img.GetHeader().biXPelsPerMeter, 3780);
    // Names match without regard to case, and JFIF maps to the same id as jpeg. An unknown name
    // gives 0, and so does the index of an unknown id.
    EXPECT_EQ(CxImage::GetTypeIdFromName(u"BMP"), 1u);
    EXPECT_EQ(CxImage::GetTypeIdFromName(u"jpeg"), 3u);
    EXPECT_EQ(CxImage::GetTypeIdFromName(u"JFIF"), 3u);
    EXPECT_EQ(CxImage::GetTypeIdFromName(u"gIf"), 2u);
    EXPECT_EQ(CxImage::GetTypeIdFromName(u"png"), 4u);
    EXPECT_EQ(CxImage::GetTypeIdFromName(u"tif"), 0u);
    EXPECT_EQ(CxImage::GetTypeIndexFromId(9), 0u);
}

TEST(CxImagePixels, IndexedAccessPerBitDepth) {
    // Values cycle through the palette size (2, 16 or 256). At 1 and 4 bits several pixels share a
    // byte, so a wrong shift or mask shows up as a mismatch.
    for (uint32_t bpp : {1u, 4u, 8u}) {
        CxImage img;
        ASSERT_TRUE(img.Create(11, 3, bpp, 0));
        const uint32_t colors = img.GetNumColors();
        for (int y = 0; y < 3; y++)
            for (int x = 0; x < 11; x++) img.SetPixelIndex(x, y, uint8_t((x + y * 5) % colors));
        for (int y = 0; y < 3; y++)
            for (int x = 0; x < 11; x++)
                EXPECT_EQ(img.GetPixelIndex(x, y), (x + y * 5) % colors) << bpp;
        // Column 11 is one past the last. Writes at 11 and -1 must be dropped instead of touching
        // the padding or the neighbouring row.
        img.SetPixelIndex(11, 0, 1);  // outside: ignored, no write past the row
        img.SetPixelIndex(-1, 0, 1);
    }
    CxImage one;
    ASSERT_TRUE(one.Create(8, 1, 1, 0));
    one.SetPixelIndex(0, 0, 1);
    EXPECT_EQ(one.GetBits()[0], 0x80);  // leftmost pixel in the top bit
    CxImage four;
    ASSERT_TRUE(four.Create(2, 1, 4, 0));
    four.SetPixelIndex(0, 0, 0xA);
    four.SetPixelIndex(1, 0, 0x3);
    EXPECT_EQ(four.GetBits()[0], 0xA3);  // even pixel in the high nibble
}

TEST(CxImagePixels, NearestIndexPrefersLowerEntryOnTies) {
    CxImage img;
    ASSERT_TRUE(img.Create(2, 2, 1, 0));
    img.SetPaletteColor(0, 0, 0, 10);
    img.SetPaletteColor(1, 0, 0, 30);
    // 20 is 10 away from both entries, so the tie goes to entry 0. 29 is only 1 away from entry 1.
    EXPECT_EQ(img.GetNearestIndex(RGBQUAD{20, 0, 0, 0}), 0);
    EXPECT_EQ(img.GetNearestIndex(RGBQUAD{29, 0, 0, 0}), 1);
    // On a paletted picture, SetPixelColor stores the index of the nearest entry.
    img.SetPixelColor(1, 1, RGBQUAD{31, 0, 0, 0});
    EXPECT_EQ(img.GetPixelIndex(1, 1), 1);
}

TEST(CxImagePixels, ColourOutsideAndAlpha) {
    CxImage img;
    ASSERT_TRUE(img.Create(2, 2, 24, 0));
    img.SetPixelColor(0, 0, RGBQUAD{1, 2, 3, 0});
    img.SetPixelColor(1, 1, CxRGB(200, 100, 50));
    EXPECT_EQ(img.GetPixelColor(1, 1).rgbRed, 200);
    EXPECT_EQ(img.GetPixelColor(1, 1).rgbBlue, 50);
    EXPECT_EQ(img.GetPixelColor(5, 5).rgbBlue, 1);  // outside: pixel (0, 0)
    // Before AlphaCreate there is no channel and AlphaGet reads 0. A new channel starts fully
    // opaque at 255.
    EXPECT_EQ(img.AlphaGet(0, 0), 0);
    ASSERT_TRUE(img.AlphaCreate());
    EXPECT_EQ(img.AlphaGet(1, 0), 255);
    // With true, SetPixelColor writes rgbReserved into the alpha channel, and GetPixelColor with
    // true reads it back.
    img.SetPixelColor(1, 0, RGBQUAD{9, 9, 9, 77}, true);
    EXPECT_EQ(img.AlphaGet(1, 0), 77);
    EXPECT_EQ(img.GetPixelColor(1, 0, true).rgbReserved, 77);
    // Inverting gives 255 - 77 = 178. The flip then mirrors the rows, so on a 2-row picture the
    // value moves from row 0 to row 1.
    img.AlphaInvert();
    EXPECT_EQ(img.AlphaGet(1, 0), 178);
    img.AlphaFlip();
    EXPECT_EQ(img.AlphaGet(1, 1), 178);
}

TEST(CxImageAlpha, GreyImageBecomesAlphaRowByRow) {
    CxImage grey;
    ASSERT_TRUE(grey.Create(5, 3, 8, 0));  // rows padded to 8 bytes
    grey.SetGrayPalette();
    for (int y = 0; y < 3; y++)
        for (int x = 0; x < 5; x++) grey.SetPixelIndex(x, y, uint8_t(x * 10 + y));
    CxImage img;
    ASSERT_TRUE(img.Create(5, 3, 24, 0));
    // Each grey index x*10+y becomes the alpha value. The source rows carry 3 padding bytes, so
    // the copy has to step by row stride, not by width.
    ASSERT_TRUE(img.AlphaSet(grey));
    for (int y = 0; y < 3; y++)
        for (int x = 0; x < 5; x++) EXPECT_EQ(img.AlphaGet(x, y), x * 10 + y);
    // Only an 8-bit grey picture of the same size qualifies.
    CxImage grey4;
    ASSERT_TRUE(grey4.Create(5, 3, 4, 0));
    grey4.SetGrayPalette();
    EXPECT_FALSE(img.AlphaSet(grey4));
    CxImage other;
    ASSERT_TRUE(other.Create(4, 3, 8, 0));
    other.SetGrayPalette();
    // The 4-wide grey picture is refused on size alone.
    EXPECT_FALSE(img.AlphaSet(other));
}

TEST(CxImagePalette, GreyRampAndClear) {
    CxImage img;
    ASSERT_TRUE(img.Create(3, 3, 4, 0));
    img.SetGrayPalette();
    // The 16-entry ramp steps by 17, so entry 1 is 17 and entry 15 is 255.
    EXPECT_EQ(img.GetPaletteColor(15).rgbRed, 255);
    EXPECT_EQ(img.GetPaletteColor(1).rgbGreen, 17);
    EXPECT_FALSE(img.IsGrayScale());  // a 16-entry ramp is not the identity
    // At 4 bits both nibbles of each byte take the index 5.
    img.Clear(5);
    EXPECT_EQ(img.GetBits()[0], 0x55);
    EXPECT_EQ(img.GetPaletteColor(200).rgbRed, 0);  // outside the palette
    CxImage g8;
    ASSERT_TRUE(g8.Create(1, 1, 8, 0));
    g8.SetGrayPalette();
    EXPECT_TRUE(g8.IsGrayScale());
}

TEST(CxImageCopy, CopyTransferAndFrames) {
    CxImage a;
    ASSERT_TRUE(a.Create(4, 3, 24, 4));
    a.SetPixelColor(2, 1, RGBQUAD{7, 8, 9, 0});
    a.AlphaCreate();
    a.AlphaSet(2, 1, 40);
    // The copy constructor carries pixels, alpha and type. RGBQUAD fields run blue, green, red, so
    // the 9 written above is the red.
    CxImage b(a);
    EXPECT_EQ(b.GetPixelColor(2, 1).rgbRed, 9);
    EXPECT_EQ(b.AlphaGet(2, 1), 40);
    EXPECT_EQ(b.GetType(), 4u);
    CxImage c;
    // Transfer moves the pixels into c and leaves b invalid. Destroying the emptied b still
    // returns true.
    ASSERT_TRUE(c.Transfer(b));
    EXPECT_FALSE(b.IsValid());
    EXPECT_TRUE(b.Destroy());
    EXPECT_EQ(c.GetPixelColor(2, 1).rgbGreen, 8);
    // With the three flags false, the copy keeps no pixels and no alpha, so the pixel reads as
    // zero.
    CxImage noPixels(a, false, false, false);
    EXPECT_EQ(noPixels.GetPixelColor(2, 1).rgbRed, 0);
    EXPECT_FALSE(noPixels.AlphaIsValid());

    CxImage shared;
    ASSERT_TRUE(shared.Create(3, 3, 24, 0));  // released, not leaked
    // ShareFrom makes shared point at a's DIB. While it does, Destroy and Create both refuse.
    shared.ShareFrom(&a);
    EXPECT_FALSE(shared.Destroy());
    EXPECT_EQ(shared.Create(2, 2, 8), nullptr);
    EXPECT_EQ(shared.GetDIB(), a.GetDIB());
    // A ghost overwritten by a normal image's copy owns its own pixels.
    shared.Copy(c);
    EXPECT_NE(shared.GetDIB(), a.GetDIB());
    EXPECT_EQ(shared.GetPixelColor(2, 1).rgbGreen, 8);
    EXPECT_TRUE(shared.Destroy());
    EXPECT_EQ(a.GetPixelColor(2, 1).rgbRed, 9);  // the body is untouched
}

// A picture with no frames returns null for a negative index as well as for 0.
TEST(CxImageFrames, GetFrameBounds) {
    CxImage img;
    EXPECT_EQ(img.GetFrame(-1), nullptr);
    EXPECT_EQ(img.GetFrame(0), nullptr);
}
