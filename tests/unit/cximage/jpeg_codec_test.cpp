// JPEG codec against Pillow's decodes, and the Exif reader on real and
// hostile records.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "cximage/CxExifReader.h"
#include "cximage/CxImage.h"
#include "cximage/CxImageJPG.h"
#include "cximage/CxStream.h"
#include "fixture_util.h"

// The parameter is a fixture name. Its reference is the RGBA dump stored under that name plus
// ".rgba".
class JpegReference : public ::testing::TestWithParam<const char*> {};

TEST_P(JpegReference, WithinTwoOfReference) {
    const std::string name = GetParam();
    RgbaPicture expected;
    ASSERT_TRUE(LoadRgbaDump(name + ".rgba", &expected)) << name;
    CxImage img;
    ASSERT_TRUE(img.Load(FixturePath(name).c_str(), CXIMAGE_FORMAT_JPG)) << img.GetLastError();
    EXPECT_EQ(img.GetType(), uint32_t(CXIMAGE_FORMAT_JPG));
    // The decode is converted to RGBA and compared channel by channel. A negative result fails the
    // first check, and any channel more than 2 away from the reference fails the second.
    const int diff = MaxChannelDifference(CanonicalRgba(img), expected);
    EXPECT_GE(diff, 0) << name;
    EXPECT_LE(diff, 2) << name;
}

// Covers baseline, progressive, grey, CMYK and Exif-bearing files.
INSTANTIATE_TEST_SUITE_P(Files, JpegReference,
                         ::testing::Values("jpeg_rgb.jpg", "jpeg_progressive.jpg", "jpeg_grey.jpg",
                                           "jpeg_cmyk.jpg", "jpeg_exif.jpg"));

TEST(JpegCodec, GreyFilesAndGreyOptionGiveEightBitRamp) {
    CxImage grey;
    ASSERT_TRUE(grey.Load(FixturePath("jpeg_grey.jpg").c_str(), CXIMAGE_FORMAT_JPG));
    EXPECT_EQ(grey.GetBpp(), 8u);
    EXPECT_EQ(grey.GetNumColors(), 256u);
    CxImage forced;
    // DECODE_GRAYSCALE set for JPG makes a colour file decode to 8-bit grey, with the identity
    // palette that IsGrayScale requires.
    forced.SetCodecOption(DECODE_GRAYSCALE, CXIMAGE_FORMAT_JPG);
    ASSERT_TRUE(forced.Load(FixturePath("jpeg_rgb.jpg").c_str(), CXIMAGE_FORMAT_JPG));
    EXPECT_EQ(forced.GetBpp(), 8u);
    EXPECT_EQ(forced.GetNumColors(), 256u);
    EXPECT_TRUE(forced.IsGrayScale());
    CxImage rgb;
    // A CMYK file comes out as 24-bit colour.
    ASSERT_TRUE(rgb.Load(FixturePath("jpeg_cmyk.jpg").c_str(), CXIMAGE_FORMAT_JPG));
    EXPECT_EQ(rgb.GetBpp(), 24u);
}

TEST(JpegCodec, ResolutionFromJfifAndExif) {
    struct Case {
        const char* name;
        int32_t dpi;
    } cases[] = {{"jpeg_rgb.jpg", 300},        // JFIF dots per inch
                 {"jpeg_jfif_dpcm.jpg", 300},  // 118 dots per centimetre
                 {"jpeg_exif.jpg", 72},        // Exif 72 per inch beats JFIF 200
                 {"jpeg_exif_cm.jpg", 72}};    // Exif 28.35 per centimetre
    // 118 dots per cm x 2.54 = 299.72, read as 300. 28.35 per cm x 2.54 = 72.009, read as 72.
    // Where a file has both records, the Exif value is taken.
    for (const Case& c : cases) {
        CxImage img;
        ASSERT_TRUE(img.Load(FixturePath(c.name).c_str(), CXIMAGE_FORMAT_JPG)) << c.name;
        EXPECT_EQ(img.GetXDPI(), c.dpi) << c.name;
        EXPECT_EQ(img.GetYDPI(), c.dpi) << c.name;
    }
}

TEST(JpegCodec, ExifRecordFields) {
    const std::vector<uint8_t> file = ReadFixture("jpeg_exif.jpg");
    CxMemoryStream stream(file.data(), file.size());
    CxImageJPG jpg;
    // DecodeExif reads the record and leaves the stream back at position 0, so decoding can start
    // from the beginning afterwards.
    ASSERT_TRUE(jpg.DecodeExif(&stream));
    EXPECT_EQ(stream.Tell(), 0);
    const ExifData& exif = jpg.GetExifInfo();
    EXPECT_STREQ(exif.CameraMake, "TokenWarden");
    EXPECT_STREQ(exif.CameraModel, "FixtureCam");
    EXPECT_EQ(exif.Orientation, 1);
    EXPECT_FLOAT_EQ(exif.Xresolution, 72.0f);
    EXPECT_FLOAT_EQ(exif.ResolutionUnit, 1.0f);
    EXPECT_EQ(exif.Width, 32);
    EXPECT_EQ(exif.Height, 24);
    EXPECT_EQ(exif.IsColor, 1);
}

TEST(JpegCodec, ScaleDenominators) {
    struct Case {
        uint8_t scale;
        uint32_t width;
    } cases[] = {{0, 32}, {1, 32}, {2, 16}, {3, 32}, {4, 8}, {8, 4}, {16, 32}};
    // The fixture is 32 wide. Only the scales 2, 4 and 8 divide the width; 0, 1, 3 and 16 keep the
    // full size.
    for (const Case& c : cases) {
        CxImage img;
        img.SetJpegScale(c.scale);
        ASSERT_TRUE(img.Load(FixturePath("jpeg_rgb.jpg").c_str(), CXIMAGE_FORMAT_JPG));
        EXPECT_EQ(img.GetWidth(), c.width) << int(c.scale);
    }
}

TEST(JpegCodec, TruncatedDecodesEmptyFails) {
    CxImage img;
    // The truncated file still decodes and reports its full width of 32.
    EXPECT_TRUE(img.Load(FixturePath("jpeg_truncated.jpg").c_str(), CXIMAGE_FORMAT_JPG))
        << img.GetLastError();
    EXPECT_EQ(img.GetWidth(), 32u);
    CxMemoryStream empty(reinterpret_cast<const uint8_t*>(""), 0);
    CxImage none;
    EXPECT_FALSE(none.Decode(&empty, CXIMAGE_FORMAT_JPG));
    EXPECT_STRNE(none.GetLastError(), "");
    // A start marker, then a frame marker whose length field is 3, followed by too few bytes. The
    // decode must fail and set an error.
    const uint8_t junk[] = {0xFF, 0xD8, 0xFF, 0xC0, 0, 3, 1, 2, 3};
    CxImage bad;
    EXPECT_FALSE(bad.Decode(junk, sizeof(junk), CXIMAGE_FORMAT_JPG));
    EXPECT_STRNE(bad.GetLastError(), "");
}

TEST(JpegCodec, JpegNamedAsPngFallsBackToDetection) {
    CxImage img;
    // Asked to load as PNG, the loader finds the content is JPEG and records JPG as the type.
    ASSERT_TRUE(img.Load(FixturePath("jpeg_rgb.jpg").c_str(), CXIMAGE_FORMAT_PNG));
    EXPECT_EQ(img.GetType(), uint32_t(CXIMAGE_FORMAT_JPG));
}

TEST(JpegCodec, HeaderOnly) {
    const std::vector<uint8_t> file = ReadFixture("jpeg_rgb.jpg");
    CxImage img;
    // An escape of -1 stops Decode after the header. The width is known, but there are no pixels,
    // so IsValid is false.
    img.SetEscape(-1);
    ASSERT_TRUE(img.Decode(file.data(), file.size(), CXIMAGE_FORMAT_JPG));
    EXPECT_EQ(img.GetWidth(), 32u);
    EXPECT_FALSE(img.IsValid());
}

// ---- Exif parser on crafted records ---------------------------------------

namespace {
// Little-endian TIFF body builder: "Exif\0\0" + "II*\0" + first IFD offset.
struct ExifBlob {
    // The record starts with "Exif\0\0", then an Intel-order TIFF header. The first directory is
    // at offset 8, counted from the "II".
    std::vector<uint8_t> b;
    ExifBlob() {
        const uint8_t head[] = {'E', 'x', 'i', 'f', 0, 0, 'I', 'I', 42, 0, 8, 0, 0, 0};
        b.assign(head, head + sizeof(head));
    }
    void U16(uint16_t v) {
        b.push_back(uint8_t(v));
        b.push_back(uint8_t(v >> 8));
    }
    void U32(uint32_t v) {
        for (int i = 0; i < 4; i++) b.push_back(uint8_t(v >> (8 * i)));
    }
    // Appends one 12-byte directory entry: tag, format, count, then a value or an offset, all
    // little-endian.
    void Entry(uint16_t tag, uint16_t format, uint32_t count, uint32_t value) {
        U16(tag);
        U16(format);
        U32(count);
        U32(value);
    }
};

// Runs the reader on a zeroed record and returns what it filled in. The result and the last error
// come back through the pointers.
ExifData Parse(const std::vector<uint8_t>& blob, bool* ok, std::string* error) {
    ExifData data{};
    CxExifReader reader(&data);
    *ok = reader.ProcessExif(blob.data(), blob.size());
    *error = reader.GetLastError();
    return data;
}
}  // namespace

// The cases are: a wrong sixth byte, an unknown byte-order mark, big-endian order with 43 where 42
// belongs, and a blob that ends right after the byte-order mark.
TEST(ExifReader, RefusesBadHeaders) {
    struct Case {
        std::vector<uint8_t> blob;
        const char* error;
    } cases[] = {
        {{'E', 'x', 'i', 'f', 0, 1, 'I', 'I', 42, 0, 8, 0, 0, 0}, "Incorrect Exif header"},
        {{'E', 'x', 'i', 'f', 0, 0, 'X', 'X', 42, 0, 8, 0, 0, 0}, "Invalid Exif alignment marker."},
        {{'E', 'x', 'i', 'f', 0, 0, 'M', 'M', 0, 43, 0, 0, 0, 8}, "Invalid Exif start (1)"},
        {{'E', 'x', 'i', 'f', 0, 0, 'I', 'I'}, "Invalid Exif alignment marker."},
    };
    for (const Case& c : cases) {
        bool ok = true;
        std::string error;
        Parse(c.blob, &ok, &error);
        EXPECT_FALSE(ok);
        EXPECT_EQ(error, c.error);
    }
}

TEST(ExifReader, OffsetsAndCountsOutsideTheRecordAreRefused) {
    ExifBlob x;
    // Each of the five entries points outside the record or wraps in 32-bit arithmetic; 0x20000000
    // x 8 is 2^32, which is 0 in 32 bits. All five are skipped, parsing still succeeds, and the
    // error left is the last one recorded.
    x.U16(5);
    x.Entry(0x010F, 2, 0xFFFFFFF0u, 20);  // make: count far past the end
    x.Entry(0x011A, 5, 0x20000000u, 30);  // 8-byte values: count x 8 wraps 32 bits
    x.Entry(0x0110, 2, 6, 0xFFFFFFF8u);   // model: offset + count wraps 32 bits
    x.Entry(0x9286, 7, 0, 0);             // comment of no bytes
    x.Entry(0x8769, 4, 1, 0x7FFFFFFF);    // sub-directory far outside
    x.U32(0);
    bool ok = false;
    std::string error;
    const ExifData d = Parse(x.b, &ok, &error);
    EXPECT_TRUE(ok);
    EXPECT_STREQ(d.CameraMake, "");
    EXPECT_STREQ(d.CameraModel, "");
    EXPECT_EQ(d.Xresolution, 0.0f);
    EXPECT_EQ(error, "Illegal subdirectory link");
}

TEST(ExifReader, DirectoryTooLargeAndBadFormat) {
    ExifBlob big;
    // 65535 entries of 12 bytes each need far more bytes than follow the count.
    big.U16(0xFFFF);  // entries past the end
    bool ok = true;
    std::string error;
    Parse(big.b, &ok, &error);
    EXPECT_FALSE(ok);
    EXPECT_EQ(error, "Illegally sized directory");
    ExifBlob fmt;
    fmt.U16(1);
    // Format 13 is outside the codes the reader accepts, and the whole parse fails.
    fmt.Entry(0x0112, 13, 1, 1);
    fmt.U32(0);
    Parse(fmt.b, &ok, &error);
    EXPECT_FALSE(ok);
    EXPECT_EQ(error, "Illegal format code in EXIF dir");
}

TEST(ExifReader, SelfLinkedDirectoriesStopAtNestingLimit) {
    ExifBlob x;
    x.U16(1);
    // The sub-directory entry and the next-directory link both point at offset 8, the directory
    // itself. Only the nesting limit ends the recursion.
    x.Entry(0x8769, 4, 1, 8);  // sub-directory pointing at itself
    x.U32(8);                  // and the next link too
    bool ok = true;
    std::string error;
    Parse(x.b, &ok, &error);
    EXPECT_FALSE(ok);
    EXPECT_EQ(error, "Maximum directory nesting exceeded (corrupt exif header)");
}

TEST(ExifReader, StringsStayWithinTheirCountAndAreTerminated) {
    ExifBlob x;
    x.U16(4);
    // The 8-byte header, the 2-byte count, four 12-byte entries and the 4-byte link put the string
    // data at offset 62.
    const uint32_t dataAt = 8 + 2 + 4 * 12 + 4;
    x.Entry(0x010F, 2, 40, dataAt);       // make: 40 bytes into a 32-byte field
    x.Entry(0x9003, 2, 25, dataAt + 40);  // date: longer than 19
    x.Entry(0x0112, 3, 1, 9);             // orientation out of range
    x.Entry(0x9286, 7, 16, dataAt + 65);  // user comment "ASCII\0\0\0 hello "
    x.U32(0);
    // The make is 40 letters and the date 25 digits. The make is cut to 31 characters plus a
    // terminator, and the date to 19.
    for (int i = 0; i < 40; i++) x.b.push_back(uint8_t('A' + i % 26));
    for (int i = 0; i < 25; i++) x.b.push_back(uint8_t('0' + i % 10));
    const char comment[16] = {'A', 'S', 'C', 'I', 'I', 0,   0,   0,
                              'h', 'e', 'l', 'l', 'o', ' ', ' ', ' '};
    x.b.insert(x.b.end(), comment, comment + 16);
    bool ok = false;
    std::string error;
    const ExifData d = Parse(x.b, &ok, &error);
    EXPECT_TRUE(ok);
    // The 8-byte "ASCII" prefix of the comment is skipped and the trailing spaces trimmed, leaving
    // "hello". Orientation 9 is replaced by 0 with an error, and parsing still succeeds.
    EXPECT_EQ(std::strlen(d.CameraMake), 31u);
    EXPECT_EQ(std::strlen(d.DateTime), 19u);
    EXPECT_EQ(d.Orientation, 0);
    EXPECT_STREQ(d.Comments, "hello");
    EXPECT_EQ(error, "Undefined rotation value");
}

TEST(ExifReader, SectionReaderErrors) {
    struct Case {
        std::vector<uint8_t> file;
        bool result;
        const char* error;
    } cases[] = {
        {{0xFF, 0xD9}, false, ""},
        {{0xFF, 0xD8, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xE0},
         false,
         "too many padding bytes"},
        {{0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x01}, false, "invalid marker"},
        {{0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 1, 2}, false, "Premature end of file?"},
        {{0xFF, 0xD8, 0xFF, 0xD9, 0x00, 0x02}, false, "No image in jpeg!"},
        {{0xFF, 0xD8, 0xFF, 0xFE, 0x00, 0x05, 'h', '\r', '\n', 0xFF, 0xDA, 0x00, 0x02}, true, ""},
    };
    // The cases are: no start marker; seven fill bytes before a marker; a length field of 1; a
    // 16-byte section in a shorter file; an end marker where a section belongs; and a comment
    // section followed by start of scan, the only success.
    for (const Case& c : cases) {
        CxMemoryStream stream(c.file.data(), c.file.size());
        CxExifReader reader;
        EXPECT_EQ(reader.DecodeExif(&stream), c.result);
        EXPECT_STREQ(reader.GetLastError(), c.error);
    }
    std::vector<uint8_t> many = {0xFF, 0xD8};
    // 21 APP2 sections, each with length 2, exceed the reader's section limit before any image
    // data is found.
    for (int i = 0; i < 21; i++) many.insert(many.end(), {0xFF, 0xE2, 0x00, 0x02});
    CxMemoryStream stream(many.data(), many.size());
    CxExifReader reader;
    EXPECT_FALSE(reader.DecodeExif(&stream));
    EXPECT_STREQ(reader.GetLastError(), "Too many sections in jpg file");
}

TEST(ExifReader, NumbersOutOfEveryRangeAreTamed) {
    // Rationals of -1/0, huge quotients, a negative thumbnail offset and an
    // orientation far outside int.
    ExifBlob x;
    x.U16(5);
    // The 8-byte header, the 2-byte count, five 12-byte entries and the 4-byte link put the data
    // at offset 74. The two rationals fill 74 to 89, and the double 90 to 97.
    const uint32_t dataAt = 8 + 2 + 5 * 12 + 4;
    x.Entry(0x011A, 10, 1, dataAt);       // signed rational 2147483647 / 1 -> huge
    x.Entry(0x0201, 10, 1, dataAt + 8);   // thumbnail offset -56 / 1
    x.Entry(0x0202, 4, 1, 4);             // thumbnail size
    x.Entry(0x0112, 12, 1, dataAt + 16);  // orientation as a double 1e300
    x.Entry(0x8827, 9, 1, 0x80000000u);   // ISO below 50: INT_MIN * 200
    x.U32(0);
    x.U32(0x7FFFFFFF);
    x.U32(1);
    x.U32(uint32_t(-56));
    x.U32(1);
    const double huge = 1e300;
    uint8_t bytes[8];
    std::memcpy(bytes, &huge, 8);
    x.b.insert(x.b.end(), bytes, bytes + 8);
    bool ok = false;
    std::string error;
    const ExifData d = Parse(x.b, &ok, &error);
    // Every value lands in range. The thumbnail with a negative offset is dropped, the double
    // orientation becomes 0, the huge resolution stays a float above 1e9, and the ISO product is
    // held at INT32_MIN instead of wrapping.
    EXPECT_TRUE(ok);
    EXPECT_EQ(d.ThumbnailPointer, nullptr);
    EXPECT_EQ(d.Orientation, 0);
    EXPECT_GT(d.Xresolution, 1e9f);
    EXPECT_EQ(d.ISOequivalent, INT32_MIN);
}

TEST(JpegCodec, HostileExifResolutionFallsBackToDefault) {
    // The fixture's Exif x resolution patched to 1e12 per inch.
    std::vector<uint8_t> file = ReadFixture("jpeg_exif.jpg");
    CxImage reference;
    ASSERT_TRUE(reference.Decode(file.data(), file.size(), CXIMAGE_FORMAT_JPG));
    ASSERT_EQ(reference.GetXDPI(), 72);
    // Find the rational 72/1 (big- or little-endian) and make it enormous.
    bool patched = false;
    // The first little-endian 72/1 rational is patched. Setting its byte 3 to 0x7F makes the
    // numerator 0x7F000048.
    for (size_t i = 0; i + 8 <= file.size() && !patched; i++) {
        const uint8_t le[8] = {72, 0, 0, 0, 1, 0, 0, 0};
        if (std::memcmp(&file[i], le, 8) == 0) {
            file[i + 3] = 0x7F;
            patched = true;
        }
    }
    ASSERT_TRUE(patched);
    CxImage img;
    ASSERT_TRUE(img.Decode(file.data(), file.size(), CXIMAGE_FORMAT_JPG));
    // The unreasonable Exif resolution is discarded and the default of 96 is used.
    EXPECT_EQ(img.GetXDPI(), 96);
    // INT32_MAX dpi would need about 39.37 times as many pixels per metre, more than int32 holds.
    // The header keeps INT32_MAX.
    img.SetXDPI(INT32_MAX);
    EXPECT_EQ(img.GetHeader().biXPelsPerMeter, INT32_MAX);
}
