// GIF frame requests: every frame decoded on its own against giflib's
// composition, the frame count for every way of asking, and what a frame
// without its own graphic control block reads.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cximage/CxImage.h"
#include "gif_reference.h"

namespace {
// Index i gets (7 i + seed + i / 5) % colors: with seed 0 and 7 colours, pixel 6 gets (42 + 0 + 1)
// % 7 = 1, so values always stay below colors.
std::vector<uint8_t> Pattern(int width, int height, int colors, int seed) {
    std::vector<uint8_t> pixels(size_t(width) * height);
    for (size_t i = 0; i < pixels.size(); i++) pixels[i] = uint8_t((i * 7 + seed + i / 5) % colors);
    return pixels;
}

// Every other pixel in `trans`, the rest from the pattern.
std::vector<uint8_t> Holed(int width, int height, int colors, int seed, int trans) {
    std::vector<uint8_t> pixels = Pattern(width, height, colors, seed);
    // Even positions in row-major order; with an odd width such as 13 the holes shift by one
    // column each row.
    for (size_t i = 0; i < pixels.size(); i += 2) pixels[i] = uint8_t(trans);
    return pixels;
}

GifFrameSpec Frame(int left, int top, int width, int height, std::vector<uint8_t> pixels,
                   int disposal, int trans = -1) {
    // The first five fields are taken in declaration order from the arguments; trans -1 means no
    // transparent index.
    GifFrameSpec f{left, top, width, height, std::move(pixels)};
    f.disposal = disposal;
    f.trans = trans;
    return f;
}

struct Animation {
    const char* name;
    // Complete GIF bytes; name only labels failure messages.
    std::vector<uint8_t> file;
};

// Screens 13 pixels wide, so rows carry padding; background colour 1. Later
// frames never draw the first frame's transparent index, which this library
// keeps for the screen's transparent pixels.
std::vector<Animation> Animations() {
    // Disposal values follow the GIF standard: 0 none given, 1 leave in place, 2 restore to
    // background, 3 restore to the previous screen.
    GifFrameSpec interlaced = Frame(0, 0, 13, 9, Pattern(13, 9, 2, 0), 1);
    interlaced.interlaced = true;
    GifFrameSpec patch = Frame(5, 0, 8, 9, Pattern(8, 9, 2, 1), 3);
    patch.interlaced = true;
    return {
        {"a first frame that draws every pixel, gone back to",
         WriteGif(13, 9, 8, 1,
                  {Frame(0, 0, 13, 9, Pattern(13, 9, 7, 0), 3, 7),
                   Frame(2, 1, 5, 4, Pattern(5, 4, 7, 3), 1),
                   Frame(6, 3, 7, 6, Holed(7, 6, 7, 5, 4), 0, 4)})},
        {"a first frame with holes, restored to the start",
         WriteGif(13, 9, 8, 1,
                  {Frame(0, 0, 13, 9, Holed(13, 9, 7, 1, 7), 2, 7),
                   Frame(3, 2, 4, 4, Pattern(4, 4, 7, 2), 3),
                   Frame(0, 0, 13, 9, Pattern(13, 9, 7, 6), 1)})},
        {"a partial first frame", WriteGif(13, 9, 4, 1,
                                           {Frame(1, 1, 6, 5, Pattern(6, 5, 4, 0), 2),
                                            Frame(4, 2, 9, 7, Pattern(9, 7, 4, 1), 1),
                                            Frame(0, 0, 3, 3, Holed(3, 3, 4, 2, 0), 0, 0)})},
        {"a first frame without transparency, gone back to",
         WriteGif(
             13, 9, 8, 1,
             {Frame(1, 1, 8, 6, Pattern(8, 6, 8, 2), 3), Frame(3, 2, 6, 5, Pattern(6, 5, 8, 4), 1),
              Frame(5, 3, 8, 6, Holed(8, 6, 8, 1, 6), 0, 6)})},
        {"interlaced two-colour frames",
         WriteGif(13, 9, 2, 1, {interlaced, patch, Frame(0, 4, 13, 5, Pattern(13, 5, 2, 1), 0)})},
    };
}

// Colours where opaque, and which pixels are transparent.
void ExpectSeenAlike(const RgbaPicture& ours, const RgbaPicture& expected,
                     const std::string& what) {
    ASSERT_EQ(ours.width, expected.width) << what;
    ASSERT_EQ(ours.height, expected.height) << what;
    // Stepping by 4 visits each pixel's start; alpha must match everywhere, but colour only where
    // the expected pixel is opaque, since a transparent pixel's colour is not seen.
    for (size_t i = 0; i < ours.pixels.size(); i += 4) {
        // Pixel number i / 4 splits into column and row: with width 13, i = 60 is pixel 15, so x =
        // 2, y = 1.
        const size_t x = i / 4 % ours.width, y = i / 4 / ours.width;
        ASSERT_EQ(ours.pixels[i + 3], expected.pixels[i + 3]) << what << " at " << x << "," << y;
        if (expected.pixels[i + 3] == 0) continue;
        for (size_t k = 0; k < 3; k++)
            ASSERT_EQ(ours.pixels[i + k], expected.pixels[i + k])
                << what << " at " << x << "," << y;
    }
}
}  // namespace

// For every animation one decode keeps all frames, then each frame is decoded alone; the lone
// decode must equal the kept frame index by index and as seen, and match giflib's RGBA
// composition.
TEST(GifFrames, EachFrameAskedForAloneIsTheFrameKeptWithAllFrames) {
    for (const Animation& a : Animations()) {
        GifRef ref(a.file);
        ASSERT_NE(ref.gif, nullptr) << a.name;
        ASSERT_EQ(ref.gif->ImageCount, 3) << a.name;
        const auto expected = ComposeReferenceRgba(ref);
        CxImage all;
        all.SetDecodeAllFrames(true);
        all.SetFrame(2);
        ASSERT_TRUE(all.Decode(a.file.data(), a.file.size(), CXIMAGE_FORMAT_GIF)) << a.name;
        for (int i = 0; i < 3; i++) {
            const std::string what = std::string(a.name) + ", frame " + std::to_string(i);
            CxImage alone;
            // Without SetDecodeAllFrames only the asked frame becomes the image, yet the count
            // still covers all three.
            alone.SetFrame(i);
            ASSERT_TRUE(alone.Decode(a.file.data(), a.file.size(), CXIMAGE_FORMAT_GIF)) << what;
            EXPECT_EQ(alone.GetNumFrames(), 3) << what;
            const CxImage* kept = all.GetFrame(i);
            ASSERT_NE(kept, nullptr) << what;
            ASSERT_EQ(alone.GetWidth(), kept->GetWidth()) << what;
            ASSERT_EQ(alone.GetHeight(), kept->GetHeight()) << what;
            for (int y = 0; y < int(alone.GetHeight()); y++)
                for (int x = 0; x < int(alone.GetWidth()); x++)
                    ASSERT_EQ(IndexAt(alone, x, y), IndexAt(*kept, x, y))
                        << what << " at " << x << "," << y;
            ExpectSeenAlike(CanonicalRgba(alone), CanonicalRgba(*kept), what + ", kept");
            ExpectSeenAlike(CanonicalRgba(alone), expected[size_t(i)], what + ", giflib");
        }
    }
}

namespace {
// The first frame's data cut short before its end code: its last sub-block
// loses half its bytes, so the decoder reads on to the block terminator.
std::vector<uint8_t> FirstFrameWithoutEndCode() {
    std::vector<uint8_t> file = WriteGif(40, 30, 8, 0,
                                         {Frame(0, 0, 40, 30, Pattern(40, 30, 8, 0), 1),
                                          Frame(5, 5, 10, 10, Pattern(10, 10, 8, 1), 1),
                                          Frame(0, 0, 20, 20, Pattern(20, 20, 8, 2), 1)});
    // 13 header bytes, 8 x 3 = 24 table bytes, 8 for the control block, 10 for the descriptor and
    // 1 for the code size: offset 56 is the first sub-block's length byte.
    size_t pos = 13 + 8 * 3 + 8 + 10 + 1;  // header, table, control block, descriptor, code size
    size_t last = pos;
    // Each sub-block is a length byte and that many data bytes; the walk stops at the 0 terminator
    // with last on the final sub-block.
    while (file[pos] != 0) {
        last = pos;
        pos += file[pos] + 1u;
    }
    const uint8_t length = file[last];
    const uint8_t kept = uint8_t(length / 2);
    // A final length of 100 keeps 50 bytes: the other 50 are erased and the length byte rewritten,
    // so the block layout stays intact while the LZW stream stops early.
    file.erase(file.begin() + long(last + 1 + kept), file.begin() + long(last + 1 + length));
    file[last] = kept;
    return file;
}

// Three frames, then one that does not fit the screen.
std::vector<uint8_t> TrailingFrameOutsideTheScreen() {
    // The fourth frame spans columns and rows 6 to 9 on an 8 x 8 screen.
    std::vector<uint8_t> file = WriteGif(
        8, 8, 4, 0,
        {Frame(0, 0, 8, 8, Pattern(8, 8, 4, 0), 1), Frame(1, 1, 2, 2, Pattern(2, 2, 4, 1), 1),
         Frame(0, 0, 8, 8, Pattern(8, 8, 4, 2), 1), Frame(6, 6, 4, 4, Pattern(4, 4, 4, 3), 1)});
    return file;
}

// No global table and a first frame smaller than the screen both ways: a
// file that could go to the 24-bit screen, but has one frame only.
std::vector<uint8_t> OnePartialFrameWithoutGlobalTable() {
    // 4 x 4 screen, flags 0 so no global table, background 0 and aspect 0.
    std::vector<uint8_t> file = {'G', 'I', 'F', '8', '9', 'a', 4, 0, 4, 0, 0, 0, 0};
    // Frame at (1, 1) of 2 x 2 with flags 0x80, a local table of 2 entries, black and white, then
    // code size 2 and one 2-byte sub-block.
    const uint8_t frame[] = {',', 1, 0,   1,   0,   2, 0, 2,    0,    0x80, 0,
                             0,   0, 255, 255, 255, 2, 2, 0x8C, 0x0F, 0};
    file.insert(file.end(), frame, frame + sizeof(frame));
    file.push_back(';');
    return file;
}
}  // namespace

namespace {
// A colour table of its own for a frame.
std::vector<GifColorType> Table(int colors, int salt) {
    std::vector<GifColorType> table;
    // Channels wrap through GifByteType: for i = 3 and salt 1 green is 273 + 23 + 10 = 306, stored
    // as 50.
    for (int i = 0; i < colors; i++)
        table.push_back({GifByteType(i * 37 + salt * 50 + 20), GifByteType(i * 91 + salt * 23 + 10),
                         GifByteType(i * 13 + salt * 71 + 100)});
    return table;
}

GifFrameSpec WithTable(GifFrameSpec frame, int colors, int salt) {
    frame.local = Table(colors, salt);
    return frame;
}

// No global table, a first frame smaller than the screen both ways, and
// more frames, each with its own table: the screen is composed in true
// colour. Every disposal and transparent pixels come up; `firstTrans` is
// the first frame's transparent index (-1 for none).
std::vector<uint8_t> PartialFramesWithOwnTables(int firstTrans) {
    // With firstTrans 7 the first frame's even pixels become index 7, the last entry of its
    // 8-entry table.
    const std::vector<uint8_t> first =
        firstTrans < 0 ? Pattern(6, 5, 8, 0) : Holed(6, 5, 8, 0, firstTrans);
    // Disposals run 1, 2, 3, 0 across the four frames; the second and fourth have transparent
    // holes at indices 3 and 5, the third uses a 4-entry table and the fourth a 16-entry one.
    return WriteGif(13, 9, 0, 0,
                    {WithTable(Frame(1, 1, 6, 5, first, 1, firstTrans), 8, 1),
                     WithTable(Frame(4, 2, 9, 7, Holed(9, 7, 8, 1, 3), 2, 3), 8, 2),
                     WithTable(Frame(0, 0, 5, 4, Pattern(5, 4, 4, 2), 3), 4, 3),
                     WithTable(Frame(3, 3, 7, 6, Holed(7, 6, 16, 3, 5), 0, 5), 16, 4)});
}
}  // namespace

TEST(GifFrames, PartialFramesWithTheirOwnTablesComposeOnATrueColourScreen) {
    for (const int firstTrans : {-1, 7}) {
        const std::string name = "first frame's transparent index " + std::to_string(firstTrans);
        const std::vector<uint8_t> file = PartialFramesWithOwnTables(firstTrans);
        GifRef ref(file);
        ASSERT_NE(ref.gif, nullptr) << name;
        ASSERT_EQ(ref.gif->ImageCount, 4) << name;
        const auto expected = ComposeReferenceRgba(ref);
        // Whatever frame is asked for, the decode composes them all.
        for (int frame = 0; frame < 4; frame++) {
            const std::string what = name + ", frame " + std::to_string(frame) + " asked for";
            CxImage img;
            // The preset message must survive a successful decode.
            img.SetLastError("kept");
            img.SetFrame(frame);
            ASSERT_TRUE(img.Decode(file.data(), file.size(), CXIMAGE_FORMAT_GIF)) << what;
            EXPECT_EQ(img.GetNumFrames(), 4) << what;
            EXPECT_STREQ(img.GetLastError(), "kept") << what;
            EXPECT_EQ(img.GetBpp(), 24u) << what;
            ExpectSeenAlike(CanonicalRgba(img), expected[3], what);
        }
        // Kept frames are each composed up to themselves.
        CxImage all;
        all.SetDecodeAllFrames(true);
        all.SetFrame(3);
        ASSERT_TRUE(all.Decode(file.data(), file.size(), CXIMAGE_FORMAT_GIF)) << name;
        for (int i = 0; i < 4; i++) {
            ASSERT_NE(all.GetFrame(i), nullptr) << name << ", kept frame " << i;
            ExpectSeenAlike(CanonicalRgba(*all.GetFrame(i)), expected[size_t(i)],
                            name + ", kept frame " + std::to_string(i));
        }
    }
}

// Each case presets the error to "kept", sets the frame and the keep-all flag, then checks the
// result, the count and the message.
TEST(GifFrames, TheFrameCountForEveryWayOfAsking) {
    const std::vector<uint8_t> anim = ReadFixture("gif_anim_disposal1.gif");
    const std::vector<uint8_t> noEnd = FirstFrameWithoutEndCode();
    // A 65535 x 65535 screen no picture can be made for.
    const std::vector<uint8_t> huge = SmallFrameOnScreen(0xFFFF, 0xFFFF);
    const std::vector<uint8_t> outside = TrailingFrameOutsideTheScreen();
    const std::vector<uint8_t> partial = OnePartialFrameWithoutGlobalTable();
    const std::vector<uint8_t> one = ReadFixture("gif_16colors.gif");
    const std::vector<uint8_t> ownTables = PartialFramesWithOwnTables(-1);
    struct Case {
        const char* what;
        const std::vector<uint8_t>* file;
        int frame;
        bool all;
        bool ok;
        int count;
        const char* error;  // what GetLastError reads after
    } cases[] = {
        {"one frame", &one, 0, false, true, 1, "kept"},
        {"one frame, the next", &one, 1, false, false, 1, "kept"},
        {"first of three", &anim, 0, false, true, 3, "kept"},
        {"last of three", &anim, 2, false, true, 3, "kept"},
        {"past the last", &anim, 3, false, false, 3, "kept"},
        {"negative", &anim, -1, false, false, 3, "kept"},
        {"all, up to the second", &anim, 1, true, true, 3, "kept"},
        {"all, past the last", &anim, 3, true, false, 3, "kept"},
        {"first frame's data runs on", &noEnd, 0, false, true, 3, "kept"},
        {"first frame's data runs on, past the last", &noEnd, 3, false, false, 3, "kept"},
        {"a frame outside the screen is not counted", &outside, 0, false, true, 3, "kept"},
        {"outside the screen, past the last", &outside, 3, false, false, 3, "kept"},
        {"one partial frame without a global table", &partial, 0, false, true, 1, "kept"},
        {"partial frames with their own tables", &ownTables, 0, false, true, 4, "kept"},
        {"own tables, all, up to the second", &ownTables, 1, true, true, 4, "kept"},
        {"own tables, past the last", &ownTables, 4, false, false, 4, "kept"},
        {"screen too large to make", &huge, 0, false, false, 1, "CXIMAGE_MAX_MEMORY exceeded"},
        {"screen too large, past the last", &huge, 1, false, false, 1, "kept"},
    };
    // Only making the picture for the oversized screen replaces the message; asking past the last
    // frame of that file fails with it untouched, as does every other failing case, and each
    // failed request still reports the full count.
    for (const Case& c : cases) {
        CxImage img;
        img.SetLastError("kept");
        img.SetFrame(c.frame);
        img.SetDecodeAllFrames(c.all);
        EXPECT_EQ(img.Decode(c.file->data(), c.file->size(), CXIMAGE_FORMAT_GIF), c.ok) << c.what;
        EXPECT_EQ(img.GetNumFrames(), c.count) << c.what;
        EXPECT_STREQ(img.GetLastError(), c.error) << c.what;
    }
}

TEST(GifFrames, AFrameWithoutItsOwnControlBlockTakesNoLaterOne) {
    // The first frame has disposal 0 and no control block; the second has its own with delay 7 and
    // disposal 2.
    GifFrameSpec first = Frame(0, 0, 6, 6, Pattern(6, 6, 4, 0), 0);
    first.control = false;
    GifFrameSpec second = Frame(1, 1, 3, 3, Pattern(3, 3, 4, 1), 2);
    second.delay = 7;
    const std::vector<uint8_t> file = WriteGif(6, 6, 4, 0, {first, second});
    struct Case {
        int frame;
        uint32_t delay;
        uint8_t disposal;
    } cases[] = {{0, 0, 0}, {1, 7, 2}};
    for (const Case& c : cases) {
        CxImage img;
        img.SetFrame(c.frame);
        // Frame 0 must read delay 0 and disposal 0 rather than the values from the second frame's
        // block, which follows it in the file.
        ASSERT_TRUE(img.Decode(file.data(), file.size(), CXIMAGE_FORMAT_GIF)) << c.frame;
        EXPECT_EQ(img.GetFrameDelay(), c.delay) << "frame " << c.frame;
        EXPECT_EQ(img.GetDisposalMethod(), c.disposal) << "frame " << c.frame;
    }
}
