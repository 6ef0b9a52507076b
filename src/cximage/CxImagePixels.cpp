// Palette, pixel, alpha and selection accessors of the image object.
#include <cstdlib>
#include <cstring>

#include "cximage/CxImage.h"

// Gives checked and unchecked access to the palette, the pixels, the alpha plane and the selection
// plane of one image. Pixel rows begin at info.bits + y * info.effWidth, while the alpha and
// selection planes are unpadded, so their rows begin at y * biWidth. Each Blind* accessor skips
// every check and trusts its caller; the checked wrappers first test dib, the palette and
// IsInside, then call it. Every palette write clears info.lastColorValid, because GetNearestIndex
// keeps its last colour and answer there. The bit-field converters widen 16- or 32-bit source
// pixels into a 24-bit pixel area, working backwards from the last pixel.
static inline uint32_t QuadValue(RGBQUAD c) {
    uint32_t v;
    std::memcpy(&v, &c, 4);
    return v;
}

// The palette sits directly after the BITMAPINFOHEADER inside dib. Images with biClrUsed 0, such
// as 24-bit ones, get null.
RGBQUAD* CxImage::GetPalette() const {
    if (dib && head.biClrUsed)
        return reinterpret_cast<RGBQUAD*>(static_cast<uint8_t*>(dib) + sizeof(BITMAPINFOHEADER));
    return nullptr;
}

// With no palette or an index past biClrUsed, the result is all-zero black with a zero reserved
// byte.
RGBQUAD CxImage::GetPaletteColor(uint8_t index) const {
    RGBQUAD c{0, 0, 0, 0};
    if (dib && head.biClrUsed && index < head.biClrUsed) c = GetPalette()[index];
    return c;
}

void CxImage::SetPaletteColor(uint8_t index, uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
    if (dib && head.biClrUsed && index < head.biClrUsed) {
        // RGBQUAD keeps blue first, so the arguments are reordered here.
        GetPalette()[index] = RGBQUAD{b, g, r, a};
        // The colour cached by GetNearestIndex may now map to a different entry, so the cache is
        // dropped.
        info.lastColorValid = false;
    }
}

void CxImage::SetPaletteColor(uint8_t index, RGBQUAD c) {
    SetPaletteColor(index, c.rgbRed, c.rgbGreen, c.rgbBlue, c.rgbReserved);
}

void CxImage::SetPalette(const RGBQUAD* palette, uint32_t count) {
    if (!palette || !GetPalette()) return;
    // Widened to 64 bits so count * 4 cannot wrap. The copy is then clamped to GetPaletteSize(),
    // so a count larger than the palette fills it and stops there.
    uint64_t bytes = uint64_t(count) * 4;
    if (bytes > GetPaletteSize()) bytes = GetPaletteSize();
    std::memcpy(GetPalette(), palette, size_t(bytes));
    info.lastColorValid = false;
}

void CxImage::SetPalette(const RGBTRIPLE* rgb, uint32_t count) {
    // SetPaletteRgb reads three bytes per entry from this buffer.
    SetPaletteRgb(reinterpret_cast<const uint8_t*>(rgb), count);
}

void CxImage::SetPaletteRgb(const uint8_t* rgb, uint32_t count) {
    RGBQUAD* pal = GetPalette();
    if (!rgb || !pal) return;
    // Only min(count, biClrUsed) entries are written; any later entries keep their old colours.
    const uint32_t n = count < head.biClrUsed ? count : head.biClrUsed;
    for (uint32_t i = 0; i < n; i++)
        pal[i] = RGBQUAD{rgb[i * 3 + 2], rgb[i * 3 + 1], rgb[i * 3], 0};
    info.lastColorValid = false;
}

void CxImage::SetPalette(uint32_t count, const uint8_t* r, const uint8_t* g, const uint8_t* b) {
    RGBQUAD* pal = GetPalette();
    if (!r || !pal) return;
    // A missing green array falls back to red and a missing blue array to green, so passing r
    // alone builds a grey ramp from that one array.
    if (!g) g = r;
    if (!b) b = g;
    const uint32_t n = count < head.biClrUsed ? count : head.biClrUsed;
    for (uint32_t i = 0; i < n; i++) pal[i] = RGBQUAD{b[i], g[i], r[i], 0};
    info.lastColorValid = false;
}

void CxImage::SetGrayPalette() {
    RGBQUAD* pal = GetPalette();
    // Fewer than two entries would make the step below divide by zero.
    if (!pal || head.biClrUsed < 2) return;
    // Integer step: 256 entries give 1 (0..255) and 16 give 17 (0..255), but 100 entries give 2,
    // so the last entry is 198, not 255.
    const uint32_t step = 255 / (head.biClrUsed - 1);
    for (uint32_t i = 0; i < head.biClrUsed; i++) {
        const uint8_t v = uint8_t(step * i);
        pal[i] = RGBQUAD{v, v, v, 0};
    }
    info.lastColorValid = false;
}

bool CxImage::IsGrayScale() const {
    RGBQUAD* pal = GetPalette();
    if (!pal || head.biClrUsed == 0) return false;
    for (uint32_t i = 0; i < head.biClrUsed; i++)
        if (pal[i].rgbBlue != i || pal[i].rgbGreen != i || pal[i].rgbRed != i) return false;
    return true;
}

void CxImage::SetClrImportant(uint32_t count) {
    // Zero or more than 256 stores 0, which GetNearestIndex reads as "search every entry".
    if (count == 0 || count > 256) {
        head.biClrImportant = 0;
    } else if (head.biBitCount == 1) {
        // A 1-bit image can use at most 2 entries and a 4-bit image at most 16, so larger counts
        // are capped.
        head.biClrImportant = count < 2 ? count : 2;
    } else if (head.biBitCount == 4) {
        head.biClrImportant = count < 16 ? count : 16;
    } else {
        head.biClrImportant = count;
    }
    // The header copy inside dib is kept in step with head.
    if (dib) static_cast<BITMAPINFOHEADER*>(dib)->biClrImportant = head.biClrImportant;
}

uint8_t CxImage::GetNearestIndex(RGBQUAD c) {
    if (!dib || head.biClrUsed == 0) return 0;
    // All four bytes are compared as one word, so colours that differ only in the reserved byte
    // miss the cache, although the search ignores that byte.
    if (info.lastColorValid && QuadValue(c) == QuadValue(info.lastColor))
        return info.lastColorIndex;
    info.lastColor = c;
    info.lastColorValid = true;
    const RGBQUAD* pal = GetPalette();
    // A nonzero biClrImportant limits the search to the leading entries, and it is capped at
    // biClrUsed.
    uint32_t n = head.biClrImportant ? head.biClrImportant : head.biClrUsed;
    if (n > head.biClrUsed) n = head.biClrUsed;
    // Larger than the largest possible squared distance, 3 * 255² = 195075, so the first entry
    // always becomes the first best match.
    int32_t best = 200000;
    uint8_t index = 0;
    for (uint32_t i = 0; i < n; i++) {
        const int32_t db = int32_t(pal[i].rgbBlue) - c.rgbBlue;
        const int32_t dg = int32_t(pal[i].rgbGreen) - c.rgbGreen;
        const int32_t dr = int32_t(pal[i].rgbRed) - c.rgbRed;
        // Squared RGB distance. For palette {black, white} and colour (100,100,100), black gives
        // 30000 and white gives 72075, so the answer is 0.
        const int32_t d = db * db + dg * dg + dr * dr;
        // An exact match ends the search at once.
        if (d == 0) {
            index = uint8_t(i);
            break;
        }
        // Because the comparison is strict, the earliest entry wins when distances are equal.
        if (d < best) {
            best = d;
            index = uint8_t(i);
        }
    }
    info.lastColorIndex = index;
    return index;
}

void CxImage::Clear(uint8_t value) {
    if (!dib) return;
    // For 1-bit images any nonzero value becomes 255, so all eight pixels in each byte take index
    // 1.
    if (head.biBitCount == 1 && value) value = 255;
    // The low nibble is repeated in both halves of the byte, so 5 becomes 0x55 and both packed
    // pixels get index 5.
    if (head.biBitCount == 4) value = uint8_t((value & 15) * 17);
    // The fill is byte-wise over biSizeImage bytes, so a 24-bit image gets the same value in every
    // channel and turns grey.
    std::memset(info.bits, value, head.biSizeImage);
}

// No bounds or dib check. The caller must pass a point inside the image and an image with a
// palette. Depths other than 1, 4 and 8 read as 0.
uint8_t CxImage::BlindGetPixelIndex(int32_t x, int32_t y) const {
    const uint8_t* row = info.bits + size_t(y) * info.effWidth;
    switch (head.biBitCount) {
        case 8:
            return row[x];
        case 4:
            // An even x sits in the high nibble and an odd x in the low nibble.
            return (row[x >> 1] >> ((x & 1) ? 0 : 4)) & 0x0F;
        case 1:
            // Pixel 0 is bit 7. For x = 10 the code reads byte 1 and shifts by 5.
            return (row[x >> 3] >> (7 - (x & 7))) & 1;
        default:
            return 0;
    }
}

uint8_t CxImage::GetPixelIndex(int32_t x, int32_t y) const {
    if (!dib || head.biClrUsed == 0) return 0;
    // A point outside the image gives the transparent index when one is set, and otherwise the
    // first byte of the pixel area.
    if (!IsInside(x, y)) return info.transIndex >= 0 ? uint8_t(info.transIndex) : info.bits[0];
    return BlindGetPixelIndex(x, y);
}

void CxImage::BlindSetPixelIndex(int32_t x, int32_t y, uint8_t index) {
    uint8_t* row = info.bits + size_t(y) * info.effWidth;
    switch (head.biBitCount) {
        case 8:
            row[x] = index;
            break;
        case 4: {
            const int shift = (x & 1) ? 0 : 4;
            // The byte is read, changed and written back, so the neighbour sharing it survives.
            // The index is masked to the depth, so 0x13 stores 3 in a 4-bit image.
            row[x >> 1] = uint8_t((row[x >> 1] & ~(0x0F << shift)) | ((index & 0x0F) << shift));
            break;
        }
        case 1: {
            const int shift = 7 - (x & 7);
            row[x >> 3] = uint8_t((row[x >> 3] & ~(1 << shift)) | ((index & 1) << shift));
            break;
        }
        default:
            break;
    }
}

void CxImage::SetPixelIndex(int32_t x, int32_t y, uint8_t index) {
    // Points outside the image and images without a palette are ignored without any signal.
    if (!dib || head.biClrUsed == 0 || !IsInside(x, y)) return;
    BlindSetPixelIndex(x, y, index);
}

RGBQUAD CxImage::BlindGetPixelColor(int32_t x, int32_t y, bool getAlpha) const {
    RGBQUAD c;
    if (head.biClrUsed) {
        // Palette images return the full palette entry, including its reserved byte.
        c = GetPaletteColor(BlindGetPixelIndex(x, y));
    } else {
        const uint8_t* p = info.bits + size_t(y) * info.effWidth + size_t(x) * 3;
        // Images without a palette store three bytes per pixel in B,G,R order.
        c = RGBQUAD{p[0], p[1], p[2], 0};
    }
    // The reserved byte takes the alpha plane's value only when asked for and when the plane
    // exists.
    if (getAlpha && alpha) c.rgbReserved = BlindAlphaGet(x, y);
    return c;
}

RGBQUAD CxImage::GetPixelColor(int32_t x, int32_t y, bool getAlpha) const {
    if (!dib || !IsInside(x, y)) {
        // Fallbacks for a missing image or an outside point: a palette image with a transparent
        // index gets that entry; a 24-bit image with transparency gets transColor; any other image
        // gets pixel (0,0); with no image at all the result is transColor.
        if (head.biBitCount < 24 && info.transIndex >= 0 && dib)
            return GetPaletteColor(uint8_t(info.transIndex));
        if (head.biBitCount == 24 && info.transIndex >= 0) return info.transColor;
        if (dib) return BlindGetPixelColor(0, 0, getAlpha);
        return info.transColor;
    }
    return BlindGetPixelColor(x, y, getAlpha);
}

void CxImage::BlindSetPixelColor(int32_t x, int32_t y, RGBQUAD c, bool setAlpha) {
    if (head.biClrUsed) {
        // Palette images quantise the colour to the nearest entry, using the one-colour cache.
        BlindSetPixelIndex(x, y, GetNearestIndex(c));
    } else {
        uint8_t* p = info.bits + size_t(y) * info.effWidth + size_t(x) * 3;
        p[0] = c.rgbBlue;
        p[1] = c.rgbGreen;
        p[2] = c.rgbRed;
    }
    // The alpha plane is unpadded, so its stride is biWidth and not effWidth.
    if (setAlpha && alpha) alpha[size_t(y) * head.biWidth + x] = c.rgbReserved;
}

void CxImage::SetPixelColor(int32_t x, int32_t y, RGBQUAD c, bool setAlpha) {
    if (!dib || !IsInside(x, y)) return;
    BlindSetPixelColor(x, y, c, setAlpha);
}

void CxImage::SetPixelColor(int32_t x, int32_t y, COLORREF c) {
    // The low byte is read as red and bits 16..23 as blue. The alpha byte is 0 and not stored.
    SetPixelColor(x, y, RGBQUAD{uint8_t(c >> 16), uint8_t(c >> 8), uint8_t(c), 0}, false);
}

uint8_t* CxImage::GetPixelPointer(int32_t x, int32_t y) const {
    // Only images without a palette get a pointer, aimed at the pixel's B,G,R triple.
    if (!dib || head.biClrUsed || !IsInside(x, y)) return nullptr;
    return info.bits + size_t(y) * info.effWidth + size_t(x) * 3;
}

void CxImage::RGBtoBGR(uint8_t* buffer, uint32_t length) const {
    if (!buffer || head.biClrUsed) return;
    uint64_t n = length;
    // The swap is limited to one row: min(length, effWidth, 3 * width) bytes.
    if (n > info.effWidth) n = info.effWidth;
    if (n > uint64_t(head.biWidth) * 3) n = uint64_t(head.biWidth) * 3;
    // Stops before a partial triple. With length 10 and width 3, n is 9, so three triples are
    // swapped.
    for (uint64_t i = 0; i + 2 < n; i += 3) {
        const uint8_t t = buffer[i];
        buffer[i] = buffer[i + 2];
        buffer[i + 2] = t;
    }
}

// ---- alpha and selection

bool CxImage::AlphaCreate() {
    // An existing plane is kept unchanged.
    if (alpha) return true;
    if (!dib) return false;
    const size_t n = size_t(head.biWidth) * size_t(head.biHeight);
    alpha = static_cast<uint8_t*>(std::malloc(n));
    // A new plane starts at 255 in every byte, i.e. fully opaque.
    if (alpha) std::memset(alpha, 255, n);
    return alpha != nullptr;
}

void CxImage::AlphaDelete() {
    // The pointer is reset after freeing, so a second call does nothing harmful.
    std::free(alpha);
    alpha = nullptr;
}

uint8_t CxImage::BlindAlphaGet(int32_t x, int32_t y) const {
    // No checks: alpha must exist and (x, y) must lie inside the image.
    return alpha[size_t(y) * head.biWidth + x];
}

uint8_t CxImage::AlphaGet(int32_t x, int32_t y) const {
    // Without a plane, or outside the image, the result is 0.
    if (!alpha || !IsInside(x, y)) return 0;
    return BlindAlphaGet(x, y);
}

void CxImage::AlphaSet(int32_t x, int32_t y, uint8_t a) {
    if (alpha && IsInside(x, y)) alpha[size_t(y) * head.biWidth + x] = a;
}

uint8_t* CxImage::AlphaGetPointer(int32_t x, int32_t y) const {
    if (!alpha || !IsInside(x, y)) return nullptr;
    return alpha + size_t(y) * head.biWidth + x;
}

void CxImage::AlphaInvert() {
    if (!alpha) return;
    const size_t n = size_t(head.biWidth) * size_t(head.biHeight);
    // Each value becomes 255 - value, so 0 and 255 swap.
    for (size_t i = 0; i < n; i++) alpha[i] = uint8_t(255 - alpha[i]);
}

static void FlipPlane(uint8_t* plane, size_t width, size_t height) {
    // At least one byte is requested, so a null result means only that the allocation failed. In
    // that case the plane is left unflipped without any signal.
    uint8_t* tmp = static_cast<uint8_t*>(std::malloc(width ? width : 1));
    if (!tmp) return;
    // Row i swaps with row height-1-i. The middle row of an odd height stays where it is.
    for (size_t i = 0; i < height / 2; i++) {
        uint8_t* a = plane + i * width;
        uint8_t* b = plane + (height - 1 - i) * width;
        std::memcpy(tmp, a, width);
        std::memcpy(a, b, width);
        std::memcpy(b, tmp, width);
    }
    std::free(tmp);
}

bool CxImage::AlphaFlip() {
    if (!alpha) return false;
    FlipPlane(alpha, size_t(head.biWidth), size_t(head.biHeight));
    return true;
}

bool CxImage::AlphaSet(const CxImage& from) {
    // Only an 8-bit grey image maps one byte to one alpha value; the bytes are
    // copied row by row because the image rows carry padding the plane lacks.
    if (!from.IsGrayScale() || from.head.biBitCount != 8 || from.head.biWidth != head.biWidth ||
        from.head.biHeight != head.biHeight || !dib)
        return false;
    // Creates the plane, or reuses the existing one, before the rows are copied over.
    if (!AlphaCreate()) return false;
    for (int32_t y = 0; y < head.biHeight; y++)
        std::memcpy(alpha + size_t(y) * head.biWidth,
                    from.info.bits + size_t(y) * from.info.effWidth, size_t(head.biWidth));
    return true;
}

bool CxImage::SelectionCreate() {
    if (selection) return true;
    if (!dib) return false;
    // A zero-filled plane means no pixel is selected.
    selection = static_cast<uint8_t*>(std::calloc(size_t(head.biWidth) * size_t(head.biHeight), 1));
    return selection != nullptr;
}

bool CxImage::SelectionDelete() {
    std::free(selection);
    selection = nullptr;
    // Left is set to the width and right to 0, so the box is empty until it is filled again.
    info.selectionBox = RECT{head.biWidth, 0, 0, head.biHeight};
    return true;
}

bool CxImage::SelectionFlip() {
    if (!selection) return false;
    FlipPlane(selection, size_t(head.biWidth), size_t(head.biHeight));
    // The old top is saved because top is overwritten first. With height 100 and a box from 10 to
    // 30, the box becomes 70 to 90.
    const int32_t top = info.selectionBox.top;
    info.selectionBox.top = head.biHeight - info.selectionBox.bottom;
    info.selectionBox.bottom = head.biHeight - top;
    return true;
}

// ---- bit-field pixels

void CxImage::BitfieldsToRgb(const uint8_t* src, uint32_t redMask, uint32_t greenMask,
                             uint32_t blueMask, uint8_t bpp) {
    // Only a 24-bit target is filled, and only 16- or 32-bit sources are handled.
    if (!dib || !src || head.biBitCount != 24) return;
    if (bpp == 16)
        Bitfield2Rgb16(src, redMask, greenMask, blueMask);
    else if (bpp == 32)
        Bitfield2Rgb32(src, redMask, greenMask, blueMask);
}

namespace {
// One channel of a bit-field pixel: its lowest bit and its width come from
// the mask itself, so any mask a file brings gives shifts within 0..31.
struct MaskChannel {
    uint32_t mask = 0;
    int low = 0;
    int width = 0;
    explicit MaskChannel(uint32_t m) : mask(m) {
        // A zero mask skips the builtins, since counting trailing zeros of 0 is undefined; Expand
        // then returns 0.
        if (!m) return;
        low = __builtin_ctz(m);
        // Counting the bits after the shift gives the channel width when the mask is one
        // contiguous run.
        width = __builtin_popcount(m >> low);
    }
    uint8_t Expand(uint32_t pixel) const {
        if (!mask) return 0;
        const uint32_t v = (pixel & mask) >> low;
        // Channels narrower than 8 bits are shifted up with zeros below; wider ones keep their top
        // 8 bits. A 5-bit value of 31 gives 248, and a 6-bit value of 63 gives 252.
        return uint8_t(width <= 8 ? (v << (8 - width)) : (v >> (width - 8)));
    }
};
}  // namespace

void CxImage::Bitfield2Rgb16(const uint8_t* src, uint32_t redMask, uint32_t greenMask,
                             uint32_t blueMask) {
    // Exact for the 5-5-5 and 5-6-5 layouts: each channel's top bits.
    const MaskChannel r(redMask & 0xFFFF), g(greenMask & 0xFFFF), b(blueMask & 0xFFFF);
    // Source rows hold two bytes per pixel, padded to 4 bytes. A width of 3 gives (3+1)/2*4 = 8
    // bytes per row, 6 of them used.
    const size_t srcRow = size_t((head.biWidth + 1) / 2) * 4;
    // Backwards so the source may be our own pixel area (16 bits grow to 24).
    for (int64_t y = head.biHeight - 1; y >= 0; y--) {
        const uint8_t* s = src + size_t(y) * srcRow;
        uint8_t* d = info.bits + size_t(y) * info.effWidth;
        for (int64_t x = head.biWidth - 1; x >= 0; x--) {
            // Each 16-bit pixel is read little-endian, low byte first.
            const uint32_t w = uint32_t(s[x * 2]) | (uint32_t(s[x * 2 + 1]) << 8);
            d[x * 3 + 0] = b.Expand(w);
            d[x * 3 + 1] = g.Expand(w);
            d[x * 3 + 2] = r.Expand(w);
        }
    }
}

void CxImage::Bitfield2Rgb32(const uint8_t* src, uint32_t redMask, uint32_t greenMask,
                             uint32_t blueMask) {
    const MaskChannel r(redMask), g(greenMask), b(blueMask);
    // Four-byte pixels already fill whole 4-byte units, so the rows have no padding.
    const size_t srcRow = size_t(head.biWidth) * 4;
    for (int64_t y = head.biHeight - 1; y >= 0; y--) {
        const uint8_t* s = src + size_t(y) * srcRow;
        uint8_t* d = info.bits + size_t(y) * info.effWidth;
        for (int64_t x = head.biWidth - 1; x >= 0; x--) {
            // Each 32-bit pixel is read little-endian. The same backward order as the 16-bit path
            // is kept.
            const uint32_t w = uint32_t(s[x * 4]) | (uint32_t(s[x * 4 + 1]) << 8) |
                               (uint32_t(s[x * 4 + 2]) << 16) | (uint32_t(s[x * 4 + 3]) << 24);
            d[x * 3 + 0] = b.Expand(w);
            d[x * 3 + 1] = g.Expand(w);
            d[x * 3 + 2] = r.Expand(w);
        }
    }
}
