// Drawing an image into a device context: plain copy, stretch with optional
// smoothing, and blending with the surface for alpha and transparency.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "cximage/CxDeviceContext.h"
#include "cximage/CxImage.h"

// Converts the rectangle to an origin and a size. If the right edge is left of the left edge, the
// width is negative, and the other overload replaces it with the image's own width.
long CxImage::Draw(CxDeviceContext* dc, const RECT& rect, const RECT* clip, bool smooth) {
    return Draw(dc, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top, clip,
                smooth);
}

long CxImage::Draw(CxDeviceContext* dc, int32_t x, int32_t y, int32_t cx, int32_t cy,
                   const RECT* clip, bool smooth) {
    // Returns 0 when there is nothing to draw or the context state cannot be saved. After a
    // successful save, every path restores that state and returns 1, even when nothing reaches the
    // device.
    if (!dib || !dc || cx == 0 || cy == 0 || !info.enabled) return 0;
    // A negative size stands for the image's own size in that direction.
    if (cx < 0) cx = head.biWidth;
    if (cy < 0) cy = head.biHeight;
    const bool transparent = info.transIndex >= 0;
    const bool hasAlpha = alpha != nullptr;
    if (!dc->SaveState()) return 0;
    if (clip) dc->IntersectClip(*clip);

    const RECT box = dc->GetClipBox();
    // Clamps the destination to the clip box in 64 bits, so that x + cx cannot overflow. For
    // example, x = -10 and cx = 100 on a box spanning 0 to 50 give left 0 and right 50, so w = 50.
    // A destination wholly outside the box gives w or h of 0 or less.
    const int64_t top = std::min<int64_t>(box.bottom, std::max<int64_t>(box.top, y));
    const int64_t left = std::min<int64_t>(box.right, std::max<int64_t>(box.left, x));
    const int64_t right =
        std::max<int64_t>(box.left, std::min<int64_t>(box.right, int64_t(x) + cx));
    const int64_t bottom =
        std::max<int64_t>(box.top, std::min<int64_t>(box.bottom, int64_t(y) + cy));
    const int32_t w = int32_t(right - left);
    const int32_t h = int32_t(bottom - top);

    const int32_t width = head.biWidth, height = head.biHeight;
    const bool sameSize = cx == width && cy == height;
    const bool plain = !transparent && !hasAlpha && !info.alphaPaletteEnabled;
    // An opaque image at its own size goes straight to the device at x, y, and the device does the
    // clipping.
    if (plain && sameSize) {
        // The image's own DIB, handed over without a copy.
        dc->SetDIBitsToDevice(x, y, head, GetPalette(), info.bits);
        dc->RestoreState();
        return 1;
    }
    if (w <= 0 || h <= 0) {
        dc->RestoreState();
        return 1;
    }

    BITMAPINFOHEADER sectionHead{};
    sectionHead.biSize = sizeof(BITMAPINFOHEADER);
    sectionHead.biWidth = w;
    sectionHead.biHeight = h;
    sectionHead.biPlanes = 1;
    sectionHead.biBitCount = 24;
    // Each 24-bit row is padded to a multiple of 4 bytes. For example, w = 5 needs 15 bytes, so
    // the stride is 16.
    const uint32_t stride = ((24u * uint32_t(w) + 31) / 32) * 4;
    sectionHead.biSizeImage = stride * uint32_t(h);
    // If this allocation fails, every later use is skipped, nothing is drawn, and the call still
    // returns 1.
    uint8_t* section = static_cast<uint8_t*>(std::calloc(size_t(stride) * size_t(h), 1));
    std::vector<uint32_t> argb;

    // These are source pixels per destination pixel. A 200-pixel-wide image drawn 100 wide gives
    // fx = 2. With smoothing, values above 1 on both axes take the area sampler rather than the
    // bilinear one.
    const float fx = float(width) / float(cx);
    const float fy = float(height) / float(cy);
    auto sourceColour = [&](int32_t xx, int32_t yy, int32_t* sx, int32_t* sy) -> RGBQUAD {
        // Rows count from the bottom of the image rectangle, as stored.
        const float dx = SpanCentre(int64_t(xx) + left - x, fx);
        // Section row yy counts up from the bottom of the visible area. Adding y + cy - bottom,
        // the gap between that bottom and the bottom of the destination rectangle, makes the row
        // relative to the whole image.
        const float dy = SpanCentre(int64_t(yy) + y + cy - bottom, fy);
        *sy = SourcePixel(dy, height);
        *sx = SourcePixel(dx, width);
        if (smooth) {
            // Pixel centres sit at whole numbers in the sampling functions.
            if (fx > 1 && fy > 1)
                return GetAreaColorInterpolated(dx - 0.5f, dy - 0.5f, fx, fy, IM_BILINEAR,
                                                OM_REPEAT);
            return GetPixelColorInterpolated(dx - 0.5f, dy - 0.5f, IM_BILINEAR, OM_REPEAT);
        }
        return BlindGetPixelColor(*sx, *sy, false);
    };

    if (section && plain) {
        for (int32_t yy = 0; yy < h; yy++) {
            uint8_t* row = section + size_t(yy) * stride;
            for (int32_t xx = 0; xx < w; xx++) {
                int32_t sx, sy;
                const RGBQUAD c = sourceColour(xx, yy, &sx, &sy);
                row[xx * 3] = c.rgbBlue;
                row[xx * 3 + 1] = c.rgbGreen;
                row[xx * 3 + 2] = c.rgbRed;
            }
        }
    } else if (section) {
        const RGBQUAD transColor = GetTransColor();
        const int32_t transIndex = GetTransIndex();
        uint32_t transValue;
        std::memcpy(&transValue, &transColor, 4);
        // A readable surface is copied into the section so blending happens here. Pixels skipped
        // below keep the surface's colour. Otherwise the ARGB buffer starts at zero, so skipped
        // pixels there are fully transparent.
        const bool readable = dc->ReadPixels(int32_t(left), int32_t(top), w, h, section, stride);
        // A surface that cannot be read back (a window being painted) gets
        // each pixel with its opacity and composes them itself.
        if (!readable) argb.assign(size_t(w) * size_t(h), 0);
        const bool indexed = head.biClrUsed != 0;
        for (int32_t yy = 0; yy < h; yy++) {
            uint8_t* row = section + size_t(yy) * stride;
            for (int32_t xx = 0; xx < w; xx++) {
                int32_t sx, sy;
                RGBQUAD c;
                if (sameSize) {
                    // There is no scaling at the same size. Section row yy is destination row
                    // bottom - 1 - yy, which is bottom - 1 - yy - y rows from the image's top.
                    // Counted from the image's bottom, that is height - bottom + y + yy.
                    sy = int32_t(height - bottom + y + yy);
                    sx = int32_t(left - x + xx);
                    c = BlindGetPixelColor(sx, sy, false);
                } else {
                    c = sourceColour(xx, yy, &sx, &sy);
                }
                uint32_t a = hasAlpha ? BlindAlphaGet(sx, sy) : 255;
                // Scales opacity by alphaMax as a * (max + 1) / 256. With max 255, an opacity of
                // 255 stays 255. With max 127, 255 becomes 127.
                a = (a * (uint32_t(info.alphaMax) + 1)) >> 8;
                uint8_t index = 0;
                if (indexed) index = BlindGetPixelIndex(sx, sy);
                if (indexed && info.alphaPaletteEnabled)
                    a = (a * (uint32_t(GetPaletteColor(index).rgbReserved) + 1)) >> 8;
                if (transparent) {
                    if (indexed && index == transIndex) continue;
                    if (!indexed) {
                        RGBQUAD plainColour = c;
                        plainColour.rgbReserved = 0;
                        uint32_t v;
                        std::memcpy(&v, &plainColour, 4);
                        // A colour is compared as four bytes with its reserved byte cleared,
                        // against the four bytes of the transparent colour.
                        if (v == transValue) continue;
                    }
                }
                if (a == 0) continue;
                if (!readable) {
                    // The ARGB rows are stored top-down, the reverse of the section's rows. Each
                    // pixel packs alpha, red, green and blue from the high byte down.
                    argb[size_t(h - 1 - yy) * size_t(w) + size_t(xx)] =
                        (a << 24) | (uint32_t(c.rgbRed) << 16) | (uint32_t(c.rgbGreen) << 8) |
                        c.rgbBlue;
                    continue;
                }
                uint8_t* p = row + xx * 3;
                if (a == 255) {
                    p[0] = c.rgbBlue;
                    p[1] = c.rgbGreen;
                    p[2] = c.rgbRed;
                } else {
                    const uint32_t ia = 255 - a;
                    // The blend shifts by 8 instead of dividing by 255. For example, c = 255 at a
                    // = 128 over 0 gives 127.
                    p[0] = uint8_t((c.rgbBlue * a + p[0] * ia) >> 8);
                    p[1] = uint8_t((c.rgbGreen * a + p[1] * ia) >> 8);
                    p[2] = uint8_t((c.rgbRed * a + p[2] * ia) >> 8);
                }
            }
        }
    }
    bool composed = false;
    if (section && !argb.empty()) {
        // If the context composes the pixels itself, the section is never drawn.
        composed = dc->BlendArgb(int32_t(left), int32_t(top), w, h, argb.data());
        if (!composed) {
            // Nothing can compose for us: blend over white, the skin's colour.
            for (int32_t yy = 0; yy < h; yy++) {
                uint8_t* row = section + size_t(yy) * stride;
                const uint32_t* src = &argb[size_t(h - 1 - yy) * size_t(w)];
                for (int32_t xx = 0; xx < w; xx++) {
                    const uint32_t a = src[xx] >> 24, ia = 255 - a;
                    for (int k = 0; k < 3; k++) {
                        // Shifts of 0, 8 and 16 read blue, green and red, matching the section's
                        // byte order. A zero alpha leaves the pixel white.
                        const uint32_t c = (src[xx] >> (8 * k)) & 0xFF;
                        row[xx * 3 + k] = uint8_t(a == 255 ? c
                                                  : a == 0 ? 255
                                                           : (c * a + 255 * ia) >> 8);
                    }
                }
            }
        }
    }
    // The section covers only the visible area, so it is placed at left, top. It is freed whether
    // or not it was drawn.
    if (section && !composed)
        dc->SetDIBitsToDevice(int32_t(left), int32_t(top), sectionHead, nullptr, section);
    std::free(section);
    dc->RestoreState();
    return 1;
}
