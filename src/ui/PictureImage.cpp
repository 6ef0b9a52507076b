/*
 * Converts a decoded CxImage picture of 1, 4, 8 or 24 bits per pixel into a 32-bit QImage, pixel
 * by pixel. Indexed pictures go through a 256-entry colour table built once from the palette, and
 * IndexAt pulls each pixel's index out of its packed row. 24-bit rows are read as blue, green, red
 * triples. When alpha is asked for, it comes from the palette's own alpha or its transparent
 * index, or from the transparent colour, and an alpha plane overrides all of these.
 */
#include "ui/PictureImage.h"

#include "cximage/CxImage.h"

namespace tw {
namespace {

// One colour per palette index; indices past the palette show opaque black.
void BuildColourTable(const CxImage& picture, bool withAlpha, QRgb table[256]) {
    const RGBQUAD* palette = picture.GetPalette();
    const uint32_t count = palette ? picture.GetNumColors() : 0;
    const int32_t transIndex = picture.GetTransIndex();
    // All 256 entries are filled, so any index a pixel can hold has a colour even when the palette
    // is shorter.
    for (uint32_t i = 0; i < 256; i++) {
        if (i >= count) {
            table[i] = qRgb(0, 0, 0);
            continue;
        }
        const RGBQUAD& c = palette[i];
        int a = 255;
        if (withAlpha) {
            // The palette's own alpha takes precedence over the transparent index; without
            // WithAlpha every entry stays opaque.
            if (picture.AlphaPaletteIsEnabled())
                a = c.rgbReserved;
            else if (transIndex >= 0 && uint32_t(transIndex) == i)
                a = 0;
        }
        table[i] = qRgba(c.rgbRed, c.rgbGreen, c.rgbBlue, a);
    }
}

uint8_t IndexAt(const uint8_t* row, uint32_t bpp, int x) {
    switch (bpp) {
        case 8:
            return row[x];
        case 4:
            // Two pixels per byte, the even one in the high nibble: x = 5 reads the low four bits
            // of byte 2.
            return (row[x >> 1] >> ((x & 1) ? 0 : 4)) & 0x0F;
        default:  // 1
            // Eight pixels per byte, leftmost in the top bit: x = 10 reads byte 1, bit 5.
            return (row[x >> 3] >> (7 - (x & 7))) & 0x01;
    }
}

}  // namespace

QImage PictureToImage(const CxImage& picture, PictureAlpha alpha) {
    const int width = int(picture.GetWidth());
    const int height = int(picture.GetHeight());
    const uint32_t bpp = picture.GetBpp();
    if (!picture.IsValid() || width <= 0 || height <= 0) return {};
    // Any other depth gives a null image rather than a misread one.
    if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 24) return {};

    const bool withAlpha = alpha == PictureAlpha::WithAlpha;
    QImage out(width, height, withAlpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    if (out.isNull()) return {};

    QRgb table[256];
    // A 24-bit picture leaves the table unfilled; only indexed pixels read it.
    if (bpp <= 8) BuildColourTable(picture, withAlpha, table);
    const bool alphaPlane = withAlpha && picture.AlphaIsValid();
    // A 24-bit picture may name one colour as transparent.
    const bool transColour = withAlpha && bpp == 24 && !alphaPlane && picture.GetTransIndex() >= 0;
    const RGBQUAD key = picture.GetTransColor();

    for (int row = 0; row < height; row++) {
        // The picture's rows are stored bottom-up.
        const int y = height - 1 - row;
        const uint8_t* src = picture.GetBits(uint32_t(y));
        const uint8_t* planeRow = alphaPlane ? picture.AlphaGetPointer(0, y) : nullptr;
        QRgb* dst = reinterpret_cast<QRgb*>(out.scanLine(row));
        for (int x = 0; x < width; x++) {
            QRgb c;
            if (bpp == 24) {
                const uint8_t* p = src + size_t(x) * 3;  // blue, green, red
                const bool keyed = transColour && p[0] == key.rgbBlue && p[1] == key.rgbGreen &&
                                   p[2] == key.rgbRed;
                c = qRgba(p[2], p[1], p[0], keyed ? 0 : 255);
            } else {
                c = table[IndexAt(src, bpp, x)];
            }
            // An alpha plane replaces whatever alpha the palette or the transparent colour gave
            // the pixel.
            if (planeRow) c = qRgba(qRed(c), qGreen(c), qBlue(c), planeRow[x]);
            dst[x] = c;
        }
    }
    return out;
}

}  // namespace tw
