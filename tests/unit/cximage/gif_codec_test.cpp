// GIF codec against giflib's frame indices and Pillow's decodes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "cximage/CxImage.h"
#include "fixture_util.h"
#include "gif_reference.h"

// Each parameter names a fixture holding exactly one frame; the same name plus ".rgba" is tried as
// an optional expected dump.
class GifSingleFrame : public ::testing::TestWithParam<const char*> {};

TEST_P(GifSingleFrame, IndicesAndPaletteMatchGiflib) {
    const std::string name = GetParam();
    GifRef ref(name);
    ASSERT_NE(ref.gif, nullptr) << name;
    ASSERT_EQ(ref.gif->ImageCount, 1);
    CxImage img;
    ASSERT_TRUE(img.Load(FixturePath(name).c_str(), CXIMAGE_FORMAT_GIF)) << name;
    EXPECT_EQ(img.GetType(), uint32_t(CXIMAGE_FORMAT_GIF));
    EXPECT_EQ(img.GetNumFrames(), 1);
    const SavedImage& frame = ref.gif->SavedImages[0];
    ASSERT_EQ(img.GetWidth(), uint32_t(ref.gif->SWidth));
    ASSERT_EQ(img.GetHeight(), uint32_t(ref.gif->SHeight));
    const ColorMapObject* map = ref.Map(0);
    for (int y = 0; y < frame.ImageDesc.Height; y++) {
        for (int x = 0; x < frame.ImageDesc.Width; x++) {
            // giflib's RasterBits hold only the frame's own rectangle, row by row, so the frame
            // offset turns (x, y) into screen coordinates before comparing with IndexAt.
            const uint8_t expected = frame.RasterBits[y * frame.ImageDesc.Width + x];
            const int sx = frame.ImageDesc.Left + x, sy = frame.ImageDesc.Top + y;
            ASSERT_EQ(IndexAt(img, sx, sy), expected) << name << " at " << sx << "," << sy;
            // The palette is checked at the index giflib gives, so a right index with a wrong
            // colour table still fails.
            const RGBQUAD c = img.GetPaletteColor(expected);
            ASSERT_EQ(c.rgbRed, map->Colors[expected].Red);
            ASSERT_EQ(c.rgbGreen, map->Colors[expected].Green);
            ASSERT_EQ(c.rgbBlue, map->Colors[expected].Blue);
        }
    }
    RgbaPicture expected;
    // Fixtures without a dump skip the RGBA comparison instead of failing.
    if (LoadRgbaDump(name + ".rgba", &expected)) {
        EXPECT_EQ(MaxChannelDifference(CanonicalRgba(img), expected), 0) << name;
    }
}

INSTANTIATE_TEST_SUITE_P(Files, GifSingleFrame,
                         ::testing::Values("gif_2colors.gif", "gif_2entries.gif", "gif_4colors.gif",
                                           "gif_16colors.gif", "gif_256colors.gif",
                                           "gif_interlaced.gif", "gif_transparent.gif",
                                           "gif_87a.gif"));

// These expectations pin the depth the decoder picks per fixture: 1 bpp only for the two-entry
// table, 4 bpp for the two-, four- and sixteen-colour files, 8 bpp for 256 colours.
TEST(GifCodec, BitsFollowTheColourCount) {
    struct Case {
        const char* name;
        uint32_t bpp;
    } cases[] = {{"gif_2entries.gif", 1},
                 {"gif_2colors.gif", 4},
                 {"gif_4colors.gif", 4},
                 {"gif_16colors.gif", 4},
                 {"gif_256colors.gif", 8}};
    for (const Case& c : cases) {
        CxImage img;
        ASSERT_TRUE(img.Load(FixturePath(c.name).c_str(), CXIMAGE_FORMAT_GIF));
        EXPECT_EQ(img.GetBpp(), c.bpp) << c.name;
    }
}

TEST(GifCodec, InterlacedEqualsProgressiveTwin) {
    CxImage a, b;
    ASSERT_TRUE(a.Load(FixturePath("gif_16colors.gif").c_str(), CXIMAGE_FORMAT_GIF));
    ASSERT_TRUE(b.Load(FixturePath("gif_interlaced.gif").c_str(), CXIMAGE_FORMAT_GIF));
    // Both files must look identical, so the interlaced decode has to put its rows back in screen
    // order.
    EXPECT_EQ(MaxChannelDifference(CanonicalRgba(a), CanonicalRgba(b)), 0);
}

TEST(GifCodec, TransparentIndexLeavesAlphaZero) {
    CxImage img;
    ASSERT_TRUE(img.Load(FixturePath("gif_transparent.gif").c_str(), CXIMAGE_FORMAT_GIF));
    EXPECT_EQ(img.GetTransIndex(), 3);
    const RgbaPicture pic = CanonicalRgba(img);
    size_t transparent = 0;
    // Starting at offset 3 and stepping by 4 visits only the alpha byte of each pixel.
    for (size_t i = 3; i < pic.pixels.size(); i += 4) transparent += pic.pixels[i] == 0;
    EXPECT_GT(transparent, 0u);
}

// Each fixture's three kept frames are checked index by index against ComposeReference's result,
// then the image itself against its last kept frame.
TEST(GifCodec, AnimationsComposeEveryFrameByDisposal) {
    for (const char* name :
         {"gif_anim_disposal1.gif", "gif_anim_disposal2.gif", "gif_anim_disposal3.gif"}) {
        GifRef ref(name);
        ASSERT_NE(ref.gif, nullptr);
        ASSERT_EQ(ref.gif->ImageCount, 3) << name;
        const auto expected = ComposeReference(ref);
        CxImage img;
        // Both settings must be made before Load: keep every frame, and make frame 2, the last,
        // the image itself.
        img.SetDecodeAllFrames(true);
        img.SetFrame(2);
        ASSERT_TRUE(img.Load(FixturePath(name).c_str(), CXIMAGE_FORMAT_GIF)) << name;
        EXPECT_EQ(img.GetNumFrames(), 3);
        for (int i = 0; i < 3; i++) {
            const CxImage* frame = img.GetFrame(i);
            ASSERT_NE(frame, nullptr) << name << " frame " << i;
            for (int y = 0; y < ref.gif->SHeight; y++)
                for (int x = 0; x < ref.gif->SWidth; x++)
                    ASSERT_EQ(IndexAt(*frame, x, y), expected[i][size_t(y) * ref.gif->SWidth + x])
                        << name << " frame " << i << " at " << x << "," << y;
        }
        // The image itself is the composed last frame.
        EXPECT_EQ(MaxChannelDifference(CanonicalRgba(img), CanonicalRgba(*img.GetFrame(2))), 0);
        // GetFrame(-1) returns the same pointer as the last frame, while index 3 is one past the
        // end.
        EXPECT_EQ(img.GetFrame(-1), img.GetFrame(2));
        EXPECT_EQ(img.GetFrame(3), nullptr);
    }
}

TEST(GifCodec, ComposedFramesKeepTheColoursTheyWereDrawnWith) {
    // Expected: Pillow's composition of every frame. The screen stays indexed
    // while its colours fit one palette and turns true colour beyond that.
    struct Case {
        const char* name;
        int frames;
        bool indexed;
    } cases[] = {{"gif_local_palette_last.gif", 2, true},
                 {"gif_disposal2_area.gif", 3, true},
                 {"gif_colours_beyond_256.gif", 2, false},
                 {"gif_truecolour_screen.gif", 3, false}};
    for (const Case& c : cases) {
        CxImage img;
        img.SetDecodeAllFrames(true);
        // Asking for the last frame makes the image itself the fully composed screen.
        img.SetFrame(c.frames - 1);
        ASSERT_TRUE(img.Load(FixturePath(c.name).c_str(), CXIMAGE_FORMAT_GIF)) << c.name;
        EXPECT_EQ(img.GetNumFrames(), c.frames);
        EXPECT_EQ(img.IsIndexed(), c.indexed) << c.name;
        RgbaPicture expected;
        // Dumps are named after the fixture and frame number, such as
        // gif_disposal2_area.gif.1.rgba for the second frame.
        for (int i = 0; i < c.frames; i++) {
            const std::string dump = std::string(c.name) + "." + std::to_string(i) + ".rgba";
            ASSERT_TRUE(LoadRgbaDump(dump, &expected)) << dump;
            ASSERT_NE(img.GetFrame(i), nullptr) << dump;
            EXPECT_EQ(MaxChannelDifference(CanonicalRgba(*img.GetFrame(i)), expected), 0) << dump;
        }
        // After the loop expected still holds the last frame's dump, so this checks the image
        // itself against the final composition.
        EXPECT_EQ(MaxChannelDifference(CanonicalRgba(img), expected), 0) << c.name;
    }
}

// Without SetDecodeAllFrames the count is still read to the end but no frame is kept; asking for
// frame 3 of three fails while the count stays 3.
TEST(GifCodec, OneFrameOnlyAndFrameOutOfRange) {
    CxImage img;
    img.SetFrame(1);
    ASSERT_TRUE(img.Load(FixturePath("gif_anim_disposal1.gif").c_str(), CXIMAGE_FORMAT_GIF));
    EXPECT_EQ(img.GetNumFrames(), 3);
    EXPECT_EQ(img.GetFrame(0), nullptr);  // frames kept only when asked
    CxImage bad;
    bad.SetFrame(3);
    EXPECT_FALSE(bad.Load(FixturePath("gif_anim_disposal1.gif").c_str(), CXIMAGE_FORMAT_GIF));
    EXPECT_EQ(bad.GetNumFrames(), 3);
}

TEST(GifCodec, WrongSignatureFailsWithoutOwnMessage) {
    std::vector<uint8_t> file = ReadFixture("gif_16colors.gif");
    // Byte 0 is the first letter of the signature and byte 3 the first digit of the version, so
    // neither GIF87a nor GIF89a matches.
    file[3] = '9';
    file[0] = 'J';
    CxImage img;
    img.SetLastError("kept");
    EXPECT_FALSE(img.Decode(file.data(), file.size(), CXIMAGE_FORMAT_GIF));
    // A failed signature must leave an earlier error message as it was.
    EXPECT_STREQ(img.GetLastError(), "kept");
}

TEST(GifCodec, BadApplicationExtensionEndsTheLoopKeepingFrames) {
    std::vector<uint8_t> file = ReadFixture("gif_anim_disposal1.gif");
    // Put a broken application extension right before the second frame's
    // graphic control extension.
    const uint8_t gce[] = {0x21, 0xF9};
    // 0x21 0xF9 introduces a graphic control extension; searching again from first + 2 finds the
    // second frame's one.
    auto first = std::search(file.begin(), file.end(), gce, gce + 2);
    ASSERT_NE(first, file.end());
    auto second = std::search(first + 2, file.end(), gce, gce + 2);
    ASSERT_NE(second, file.end());
    // 0x21 0xFF starts an application extension whose block size byte 0x0A claims 10 bytes, which
    // the following control block then fills.
    const uint8_t broken[] = {0x21, 0xFF, 0x0A};
    file.insert(second, broken, broken + 3);
    CxImage img;
    ASSERT_TRUE(img.Decode(file.data(), file.size(), CXIMAGE_FORMAT_GIF));
    // Decode still succeeds, keeping only the frame read before the broken extension.
    EXPECT_EQ(img.GetNumFrames(), 1);
}

TEST(GifCodec, CorruptLzwAndTruncationNeverCrash) {
    const std::vector<uint8_t> base = ReadFixture("gif_256colors.gif");
    // The LZW data starts after header, global table and descriptor.
    const size_t dataStart = 13 + 768 + 10;
    ASSERT_GT(base.size(), dataStart + 40);
    for (int variant = 0; variant < 40; variant++) {
        std::vector<uint8_t> file = base;
        // variant % 4 picks the damage, so each kind is tried ten times with growing sizes.
        switch (variant % 4) {
            case 0:  // garbage codes inside the first sub-block
                // Overwrites variant + 4 bytes after the length byte, 4 bytes for variant 0 up to
                // 40 for variant 36.
                for (size_t i = dataStart + 2;
                     i < dataStart + 2 + size_t(variant) + 4 && i < file.size(); i++)
                    file[i] = uint8_t(0xFF ^ (i * 37));
                break;
            case 1:  // a minimum code size outside 2..9
                file[dataStart] = uint8_t(variant % 2 ? 1 : 12);
                break;
            case 2:  // cut short
                // Keeps dataStart + 2 bytes for variant 2 up to dataStart + 38 for variant 38.
                file.resize(dataStart + size_t(variant));
                break;
            default:  // sub-block length pointing past the end
                // A length of 255 with only 98 bytes left after it.
                file[dataStart + 1] = 0xFF;
                file.resize(dataStart + 100);
                break;
        }
        CxImage img;
        // The result is ignored: only a crash fails here, and any valid image must still carry the
        // 24 x 20 screen size.
        img.Decode(file.data(), file.size(), CXIMAGE_FORMAT_GIF);
        if (img.IsValid()) {
            EXPECT_EQ(img.GetWidth(), 24u);
            EXPECT_EQ(img.GetHeight(), 20u);
        }
    }
    // A truncated frame keeps what was decoded and shows the rest in the
    // background index, never stale memory.
    std::vector<uint8_t> cut(base.begin(), base.begin() + long(dataStart + 60));
    CxImage img;
    ASSERT_TRUE(img.Decode(cut.data(), cut.size(), CXIMAGE_FORMAT_GIF));
    EXPECT_EQ(IndexAt(img, 0, 19), 0);
}

TEST(GifCodec, ZeroSizedFramesAreSkipped) {
    // Screen 4 x 4 with global table, a 0 x 3 frame, then a 2 x 2 frame.
    std::vector<uint8_t> file = {'G',  'I', 'F', '8', '9', 'a', 4,   0,   4,  0,
                                 0x80, 0,   0,   0,   0,   0,   255, 255, 255};
    // 0x80 in the screen descriptor flags a global table of 2 entries, black and white. Each frame
    // block is ',', then left, top, width and height as little-endian pairs, a flags byte, code
    // size 2, one 2-byte sub-block and its terminator; this one has width 0.
    const uint8_t zero[] = {',', 0, 0, 0, 0, 0, 0, 3, 0, 0, 2, 2, 0x4C, 0x01, 0};
    // Placed at (1, 1) with size 2 x 2, inside the 4 x 4 screen.
    const uint8_t real[] = {',', 1, 0, 1, 0, 2, 0, 2, 0, 0, 2, 2, 0x8C, 0x0F, 0};
    file.insert(file.end(), zero, zero + sizeof(zero));
    file.insert(file.end(), real, real + sizeof(real));
    file.push_back(';');
    CxImage img;
    ASSERT_TRUE(img.Decode(file.data(), file.size(), CXIMAGE_FORMAT_GIF));
    // The zero-width frame is not counted.
    EXPECT_EQ(img.GetNumFrames(), 1);
    EXPECT_EQ(img.GetWidth(), 4u);
}

TEST(GifCodec, HeaderOnly) {
    const std::vector<uint8_t> file = ReadFixture("gif_256colors.gif");
    CxImage img;
    // With escape -1 Decode returns true after reading the header only: the size is known but
    // there are no pixels.
    img.SetEscape(-1);
    ASSERT_TRUE(img.Decode(file.data(), file.size(), CXIMAGE_FORMAT_GIF));
    EXPECT_EQ(img.GetWidth(), 24u);
    EXPECT_FALSE(img.IsValid());
}

TEST(GifCodec, LaterFramesKeepIndicesBeyondTheFirstFramesDepth) {
    // Frame 1: the whole 8 x 8 screen from a two-entry global table.
    // Frame 2: a 4 x 4 patch with a 16-entry local table, using index 9.
    std::vector<uint8_t> file;
    int err = 0;
    // EGifOpen hands every write to WriteToVector with file as its user data.
    GifFileType* gif = EGifOpen(&file, WriteToVector, &err);
    ASSERT_NE(gif, nullptr);
    GifColorType two[2] = {{0, 0, 0}, {255, 255, 255}};
    ColorMapObject* global = GifMakeMapObject(2, two);
    GifColorType sixteen[16];
    for (int i = 0; i < 16; i++)
        sixteen[i] = {GifByteType(i * 16), GifByteType(100), GifByteType(255 - i * 16)};
    ColorMapObject* local = GifMakeMapObject(16, sixteen);
    EGifSetGifVersion(gif, true);
    ASSERT_EQ(EGifPutScreenDesc(gif, 8, 8, 1, 0, global), GIF_OK);
    ASSERT_EQ(EGifPutImageDesc(gif, 0, 0, 8, 8, false, nullptr), GIF_OK);
    std::vector<GifPixelType> line(8);
    for (int y = 0; y < 8; y++) {
        // (x + y) & 1 gives a checkerboard of the two global entries: 0 at (0, 0), 1 at (1, 0).
        for (int x = 0; x < 8; x++) line[size_t(x)] = GifPixelType((x + y) & 1);
        ASSERT_EQ(EGifPutLine(gif, line.data(), 8), GIF_OK);
    }
    ASSERT_EQ(EGifPutImageDesc(gif, 2, 2, 4, 4, false, local), GIF_OK);
    std::vector<GifPixelType> patch(4, 9);
    for (int y = 0; y < 4; y++) ASSERT_EQ(EGifPutLine(gif, patch.data(), 4), GIF_OK);
    ASSERT_EQ(EGifCloseFile(gif, &err), GIF_OK);
    GifFreeMapObject(global);
    GifFreeMapObject(local);

    CxImage img;
    img.SetFrame(1);
    ASSERT_TRUE(img.Decode(file.data(), file.size(), CXIMAGE_FORMAT_GIF));
    EXPECT_EQ(img.GetNumFrames(), 2);
    EXPECT_EQ(IndexAt(img, 3, 3), 9);
    // GetPixelColor counts rows from the bottom, so screen row 3 of 8 is y = 4.
    const RGBQUAD c = img.GetPixelColor(3, 8 - 1 - 3);
    EXPECT_EQ(c.rgbRed, 9 * 16);
    EXPECT_EQ(c.rgbBlue, 255 - 9 * 16);
    EXPECT_EQ(IndexAt(img, 0, 0), 0);  // the first frame outside the patch
    EXPECT_EQ(IndexAt(img, 1, 0), 1);
}

TEST(GifCodec, CopyFromOwnFrameKeepsTheFrameList) {
    CxImage img;
    img.SetDecodeAllFrames(true);
    img.SetFrame(2);
    ASSERT_TRUE(img.Load(FixturePath("gif_anim_disposal2.gif").c_str(), CXIMAGE_FORMAT_GIF));
    // Taken before Copy, since the copy overwrites img with a frame img itself owns.
    const RgbaPicture first = CanonicalRgba(*img.GetFrame(0));
    img.Copy(*img.GetFrame(0));
    EXPECT_EQ(MaxChannelDifference(CanonicalRgba(img), first), 0);
    EXPECT_EQ(img.GetNumFrames(), 3);
    ASSERT_NE(img.GetFrame(2), nullptr);
    // A source that claims more frames than we hold changes nothing.
    CxImage claims;
    ASSERT_TRUE(claims.Create(2, 2, 8, 2));
    claims.SetFrameCount(50);
    img.Copy(claims);
    EXPECT_EQ(img.GetNumFrames(), 3);
    // DestroyFrames drops the kept frames and resets the count to 0.
    EXPECT_TRUE(img.DestroyFrames());
    EXPECT_EQ(img.GetNumFrames(), 0);
}

TEST(GifCodec, EmptyScreenTakesTheFirstFrameSize) {
    // The screen is given as 0 x 0, so both the header-only and the full decode take 2 x 2 from
    // the first frame.
    const std::vector<uint8_t> file = SmallFrameOnScreen(0, 0);
    CxImage header;
    header.SetEscape(-1);
    ASSERT_TRUE(header.Decode(file.data(), file.size(), CXIMAGE_FORMAT_GIF));
    EXPECT_EQ(header.GetWidth(), 2u);
    EXPECT_EQ(header.GetHeight(), 2u);
    EXPECT_FALSE(header.IsValid());
    CxImage img;
    ASSERT_TRUE(img.Decode(file.data(), file.size(), CXIMAGE_FORMAT_GIF));
    EXPECT_EQ(img.GetWidth(), 2u);
    EXPECT_EQ(img.GetHeight(), 2u);
}

TEST(GifCodec, KeptFramesStayWithinTheMemoryBudget) {
    // A 6000 x 6000 screen (36 MB a frame) with nine one-pixel frames: only
    // as many frames as the budget holds are kept, the rest read null.
    std::vector<uint8_t> file = {'G',  'I', 'F', '8', '9', 'a', 0x70, 0x17, 0x70, 0x17,
                                 0x80, 0,   0,   0,   0,   0,   255,  255,  255};
    // Each frame is 1 x 1 at the origin, with the same 2-byte LZW sub-block as the zero-sized
    // frame test.
    const uint8_t frame[] = {',', 0, 0, 0, 0, 1, 0, 1, 0, 0, 2, 2, 0x4C, 0x01, 0};
    for (int i = 0; i < 9; i++) file.insert(file.end(), frame, frame + sizeof(frame));
    file.push_back(';');
    CxImage img;
    img.SetDecodeAllFrames(true);
    img.SetFrame(8);
    ASSERT_TRUE(img.Decode(file.data(), file.size(), CXIMAGE_FORMAT_GIF));
    EXPECT_EQ(img.GetNumFrames(), 9);
    int kept = 0;
    for (int i = 0; i < 9; i++) kept += img.GetFrame(i) != nullptr;
    // 7 x 36,000,000 = 252,000,000 bytes stays under 268,435,456, while 8 x would be 288,000,000.
    EXPECT_EQ(kept, 7);  // 7 x 36 MB fit in 256 MiB, an eighth does not
    EXPECT_NE(img.GetFrame(0), nullptr);
    EXPECT_EQ(img.GetFrame(8), nullptr);
}
