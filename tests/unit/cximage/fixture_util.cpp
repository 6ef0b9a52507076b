/*
 * Finds test fixtures under the directory named by the TW_IMAGE_FIXTURES environment variable, or
 * else by the macro of the same name, reads them as raw bytes and parses expected RGBA dumps.
 * CanonicalRgba puts a decoded CxImage into the same top-row-first RGBA layout. A test can then
 * load a dump, build the canonical picture and require MaxChannelDifference to return 0.
 */
#include "fixture_util.h"

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

std::string FixturePath(const std::string& name) {
    const char* dir = std::getenv("TW_IMAGE_FIXTURES");
    return std::string(dir ? dir : TW_IMAGE_FIXTURES) + "/" + name;
}

std::vector<uint8_t> ReadFixture(const std::string& name) {
    std::ifstream in(FixturePath(name), std::ios::binary);
    // A missing or unreadable file gives an empty vector, which LoadRgbaDump then rejects as
    // shorter than 14 bytes.
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

bool LoadRgbaDump(const std::string& name, RgbaPicture* out) {
    const std::vector<uint8_t> data = ReadFixture(name);
    // Dump layout is the 6-byte tag, then width and height as 4 raw bytes each in host byte order,
    // then 4 bytes per pixel; a 2 x 3 dump is 14 + 24 = 38 bytes.
    if (data.size() < 14 || std::memcmp(data.data(), "TWRGBA", 6) != 0) return false;
    std::memcpy(&out->width, data.data() + 6, 4);
    std::memcpy(&out->height, data.data() + 10, 4);
    if (data.size() != 14 + size_t(out->width) * out->height * 4) return false;
    out->pixels.assign(data.begin() + 14, data.end());
    return true;
}

RgbaPicture CanonicalRgba(const CxImage& image) {
    RgbaPicture pic;
    pic.width = image.GetWidth();
    pic.height = image.GetHeight();
    const int32_t w = int32_t(pic.width), h = int32_t(pic.height);
    const int32_t transIndex = image.GetTransIndex();
    const RGBQUAD transColor = image.GetTransColor();
    for (int32_t row = 0; row < h; row++) {
        // Image rows count from the bottom, so picture row 0 reads y = h - 1.
        const int32_t y = h - 1 - row;
        for (int32_t x = 0; x < w; x++) {
            const RGBQUAD c = image.GetPixelColor(x, y, false);
            uint8_t a = 255;
            // Alpha comes from the first source that applies: the alpha plane, then palette alpha,
            // then the transparent index for indexed images, or a match on the transparent colour
            // otherwise; with none of these the pixel stays opaque.
            if (image.AlphaIsValid()) {
                a = image.AlphaGet(x, y);
            } else if (image.IsIndexed()) {
                const uint8_t index = image.GetPixelIndex(x, y);
                if (image.AlphaPaletteIsEnabled())
                    a = image.GetPaletteColor(index).rgbReserved;
                else if (transIndex >= 0 && index == transIndex)
                    a = 0;
            } else if (transIndex >= 0 && c.rgbRed == transColor.rgbRed &&
                       c.rgbGreen == transColor.rgbGreen && c.rgbBlue == transColor.rgbBlue) {
                a = 0;
            }
            pic.pixels.insert(pic.pixels.end(), {c.rgbRed, c.rgbGreen, c.rgbBlue, a});
        }
    }
    return pic;
}

int MaxChannelDifference(const RgbaPicture& a, const RgbaPicture& b) {
    // Two empty pictures of equal size give 0.
    if (a.width != b.width || a.height != b.height || a.pixels.size() != b.pixels.size()) return -1;
    int worst = 0;
    for (size_t i = 0; i < a.pixels.size(); i++) {
        const int d = std::abs(int(a.pixels[i]) - int(b.pixels[i]));
        if (d > worst) worst = d;
    }
    return worst;
}
