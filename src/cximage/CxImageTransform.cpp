// Geometric operations: resampling, cropping and flipping.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "cximage/CxImage.h"

// Reshapes an image: Flip mirrors the rows in place, while Crop and Resample build a separate
// image and then move it into dest or into this image. Both of those copy the info with CopyInfo,
// Create the new size at the same depth, copy up to 256 palette entries, fill the pixels and then
// the alpha plane, and finally hand the result over with Transfer. Resample picks one of four
// fills by mode and depth. Each fill writes info.progress once per row, and each Resample fill
// stops early when info.escape is set.
bool CxImage::Flip(bool flipSelection, bool flipAlpha) {
    if (!dib) return false;
    // A buffer of one row. At least one byte is requested, so a null result always means failure.
    uint8_t* tmp = static_cast<uint8_t*>(std::malloc(info.effWidth ? info.effWidth : 1));
    if (!tmp) return false;
    const int32_t height = head.biHeight;
    // Swaps padded rows whole, effWidth bytes at a time. The middle row of an odd height stays
    // where it is.
    for (int32_t i = 0; i < height / 2; i++) {
        uint8_t* a = info.bits + size_t(i) * info.effWidth;
        uint8_t* b = info.bits + size_t(height - 1 - i) * info.effWidth;
        std::memcpy(tmp, a, info.effWidth);
        std::memcpy(a, b, info.effWidth);
        std::memcpy(b, tmp, info.effWidth);
    }
    std::free(tmp);
    // The planes are flipped only on request; a plane that is not flipped keeps its old
    // orientation against the pixels.
    if (flipSelection) SelectionFlip();
    if (flipAlpha) AlphaFlip();
    return true;
}

bool CxImage::Crop(const RECT& rect, CxImage* dest) {
    return Crop(rect.left, rect.top, rect.right, rect.bottom, dest);
}

bool CxImage::Crop(int32_t left, int32_t top, int32_t right, int32_t bottom, CxImage* dest) {
    if (!dib) return false;
    const int32_t width = head.biWidth, height = head.biHeight;
    auto clamp = [](int32_t v, int32_t hi) { return v < 0 ? 0 : (v > hi ? hi : v); };
    // Each edge is clamped into 0..width or 0..height, so a rectangle partly outside the image is
    // trimmed to it.
    left = clamp(left, width);
    right = clamp(right, width);
    top = clamp(top, height);
    bottom = clamp(bottom, height);
    // Top-based coordinates are turned into row indices counted from the opposite end. With height
    // 100, top 10 and bottom 30, rows 70..90 are used, 20 in all.
    int32_t startY = height - top, endY = height - bottom;
    // A rectangle with zero width or height after clamping fails. Reversed edges are accepted and
    // swapped.
    if (left == right || startY == endY) return false;
    if (left > right) std::swap(left, right);
    if (startY > endY) std::swap(startY, endY);

    CxImage out(info.type);
    out.CopyInfo(*this);
    out.info.sharedFrom = nullptr;
    out.Create(right - left, endY - startY, head.biBitCount, info.type);
    if (!out.IsValid()) {
        // The error from the failed Create is passed on to this image.
        SetLastError(out.GetLastError());
        return false;
    }
    out.SetPalette(GetPalette(), head.biClrUsed < 256 ? head.biClrUsed : 256);
    out.info.transIndex = info.transIndex;
    out.info.transColor = info.transColor;

    const int32_t newWidth = right - left;
    for (int32_t y = startY; y < endY; y++) {
        // Progress counts against the full height, so a crop of rows 70..90 in 100 reports 70 to
        // 89.
        info.progress = int32_t(100LL * y / height);
        // Byte-aligned depths copy a slice of each row directly. Packed 1- and 4-bit pixels have
        // to be copied one index at a time.
        if (head.biBitCount == 8 || head.biBitCount == 24) {
            const size_t bytesPerPixel = head.biBitCount / 8;
            std::memcpy(out.info.bits + size_t(y - startY) * out.info.effWidth,
                        info.bits + size_t(y) * info.effWidth + size_t(left) * bytesPerPixel,
                        size_t(newWidth) * bytesPerPixel);
        } else {
            for (int32_t x = left; x < right; x++)
                out.BlindSetPixelIndex(x - left, y - startY, BlindGetPixelIndex(x, y));
        }
    }
    if (alpha) {
        // On failure the cropped copy is discarded and this image is left unchanged.
        if (!out.AlphaCreate()) return false;
        for (int32_t y = startY; y < endY; y++)
            std::memcpy(out.alpha + size_t(y - startY) * newWidth, alpha + size_t(y) * width + left,
                        size_t(newWidth));
    }
    if (dest) {
        // Without dest, this image itself is replaced by the crop.
        dest->Transfer(out, false);
    } else {
        Transfer(out, false);
    }
    return true;
}

bool CxImage::Resample(int32_t newWidth, int32_t newHeight, int32_t mode, CxImage* dest) {
    if (newWidth <= 0 || newHeight <= 0 || !dib) return false;
    // The size is unchanged: dest gets a copy, and an in-place call has nothing to do.
    if (newWidth == head.biWidth && newHeight == head.biHeight) {
        if (dest) dest->Copy(*this);
        return true;
    }
    CxImage out(info.type);
    if (!ResampleInto(out, newWidth, newHeight, mode)) return false;
    if (dest)
        dest->Transfer(out, false);
    else
        Transfer(out, false);
    return true;
}

bool CxImage::ResampleInto(CxImage& out, int32_t newWidth, int32_t newHeight, int32_t mode) {
    // Source pixels per destination pixel. Shrinking 200 to 100 gives 2.0, and growing 100 to 200
    // gives 0.5.
    const float xScale = float(head.biWidth) / float(newWidth);
    const float yScale = float(head.biHeight) / float(newHeight);
    out.CopyInfo(*this);
    out.info.sharedFrom = nullptr;
    out.Create(newWidth, newHeight, head.biBitCount, info.type);
    if (!out.IsValid()) {
        SetLastError(out.GetLastError());
        return false;
    }
    out.SetPalette(GetPalette(), head.biClrUsed < 256 ? head.biClrUsed : 256);
    const int32_t width = head.biWidth, height = head.biHeight;
    // The same mapping is used again for the alpha plane, so alpha always follows nearest
    // neighbour, whatever the mode.
    auto nearest = [](int32_t d, float scale, int32_t size) {
        return SourcePixel(SpanCentre(d, scale), size);
    };

    if (mode == 1 || IsIndexed()) {
        // Nearest neighbour. An indexed picture always takes this road and
        // keeps its indices, so its transparent index stays meaningful.
        for (int32_t y = 0; y < newHeight; y++) {
            info.progress = int32_t(100LL * y / newHeight);
            // When escape is set, the loop stops and the remaining rows stay as Create left them,
            // yet true is still returned.
            if (info.escape) break;
            const int32_t sy = nearest(y, yScale, height);
            for (int32_t x = 0; x < newWidth; x++) {
                const int32_t sx = nearest(x, xScale, width);
                if (IsIndexed())
                    out.BlindSetPixelIndex(x, y, BlindGetPixelIndex(sx, sy));
                else
                    out.BlindSetPixelColor(x, y, BlindGetPixelColor(sx, sy, false), false);
            }
        }
    } else if (mode == 2) {
        // Bicubic through the B-spline kernel over a 4 x 4 neighbourhood.
        for (int32_t y = 0; y < newHeight; y++) {
            info.progress = int32_t(100LL * y / newHeight);
            if (info.escape) break;
            // The 0.5 shift puts source pixel centres on whole numbers. iy is the floor and dy the
            // fraction in [0, 1).
            const float fy = SpanCentre(y, yScale) - 0.5f;
            const int32_t iy = int32_t(std::floor(fy));
            const float dy = fy - float(iy);
            for (int32_t x = 0; x < newWidth; x++) {
                const float fx = SpanCentre(x, xScale) - 0.5f;
                const int32_t ix = int32_t(std::floor(fx));
                const float dx = fx - float(ix);
                float r = 0, g = 0, b = 0;
                // The taps run from iy-1 to iy+2. Indices past the edge are clamped, so the border
                // pixels repeat.
                for (int m = -1; m <= 2; m++) {
                    const float wy = KernelValue(IM_BSPLINE, float(m) - dy);
                    int32_t sy = iy + m;
                    sy = sy < 0 ? 0 : (sy >= height ? height - 1 : sy);
                    for (int n = -1; n <= 2; n++) {
                        const float w = wy * KernelValue(IM_BSPLINE, dx - float(n));
                        int32_t sx = ix + n;
                        sx = sx < 0 ? 0 : (sx >= width ? width - 1 : sx);
                        const RGBQUAD c = BlindGetPixelColor(sx, sy, false);
                        r += c.rgbRed * w;
                        g += c.rgbGreen * w;
                        b += c.rgbBlue * w;
                    }
                }
                // The weighted sums are clamped into 0..255, and any fraction is truncated when
                // stored.
                auto clampByte = [](float v) { return uint8_t(v < 0 ? 0 : (v > 255 ? 255 : v)); };
                out.BlindSetPixelColor(x, y, RGBQUAD{clampByte(b), clampByte(g), clampByte(r), 0});
            }
        }
    } else if (head.biBitCount == 24 && newWidth < width && newHeight < height) {
        // Shrinking in both directions: every destination pixel is the
        // average of the source area it covers, border pixels weighted by
        // the part of them that lies inside (in thousandths).
        for (int32_t y = 0; y < newHeight; y++) {
            info.progress = int32_t(100LL * y / newHeight);
            if (info.escape) break;
            // Destination row y covers the source span [y·yScale, (y+1)·yScale).
            const double y0 = double(y) * yScale, y1 = double(y + 1) * yScale;
            for (int32_t x = 0; x < newWidth; x++) {
                const double x0 = double(x) * xScale, x1 = double(x + 1) * xScale;
                int64_t sum[3] = {0, 0, 0}, total = 0;
                for (int32_t sy = int32_t(y0); sy < height && sy < y1; sy++) {
                    // The part of source row sy that lies inside the span, between 0 and 1.
                    const double hy = std::min(y1, double(sy + 1)) - std::max(y0, double(sy));
                    const uint8_t* row = info.bits + size_t(sy) * info.effWidth;
                    for (int32_t sx = int32_t(x0); sx < width && sx < x1; sx++) {
                        const double wx = std::min(x1, double(sx + 1)) - std::max(x0, double(sx));
                        // With xScale 1.5 and x = 1 (span 1.5..3.0), pixel 1 weighs 0.5 and pixel
                        // 2 weighs 1.0, i.e. 500 and 1000 thousandths times hy.
                        const int64_t w = int64_t(wx * hy * 1000 + 0.5);
                        // Slivers that round to zero weight are skipped, so they never count in
                        // total.
                        if (w <= 0) continue;
                        sum[0] += row[sx * 3] * w;
                        sum[1] += row[sx * 3 + 1] * w;
                        sum[2] += row[sx * 3 + 2] * w;
                        total += w;
                    }
                }
                uint8_t* d = out.info.bits + size_t(y) * out.info.effWidth + size_t(x) * 3;
                for (int k = 0; k < 3; k++)
                    d[k] = total ? uint8_t(std::min<int64_t>(255, sum[k] / total)) : 0;
            }
        }
    } else {
        // Bilinear between the four source neighbours.
        for (int32_t y = 0; y < newHeight; y++) {
            info.progress = int32_t(100LL * y / newHeight);
            if (info.escape) break;
            // Source pixel centres at whole numbers; before the first one
            // the edge row is repeated.
            const float fy = std::max(0.0f, SpanCentre(y, yScale) - 0.5f);
            int32_t iy = int32_t(fy);
            // Keeps the sample inside the image when the scaled centre passes the last row.
            if (iy >= height) iy = height - 1;
            // The last row pairs with itself, so the bottom edge is repeated rather than read
            // past.
            const int32_t iy1 = iy + 1 < height ? iy + 1 : height - 1;
            const float dy = fy - float(iy);
            for (int32_t x = 0; x < newWidth; x++) {
                const float fx = std::max(0.0f, SpanCentre(x, xScale) - 0.5f);
                int32_t ix = int32_t(fx);
                if (ix >= width) ix = width - 1;
                const int32_t ix1 = ix + 1 < width ? ix + 1 : width - 1;
                const float dx = fx - float(ix);
                const RGBQUAD c00 = BlindGetPixelColor(ix, iy, false);
                const RGBQUAD c01 = BlindGetPixelColor(ix, iy1, false);
                const RGBQUAD c10 = BlindGetPixelColor(ix1, iy, false);
                const RGBQUAD c11 = BlindGetPixelColor(ix1, iy1, false);
                auto mix = [&](uint8_t a, uint8_t b, uint8_t c, uint8_t d) {
                    // Blends along y first (a→b and c→d use dy), then across x with dx. For a=0,
                    // b=100, c=d=200 and both fractions at 0.5, the result is 125.
                    const float left = a + (b - a) * dy;
                    const float right = c + (d - c) * dy;
                    const float v = left + (right - left) * dx;
                    return uint8_t(v < 0 ? 0 : (v > 255 ? 255 : v));
                };
                out.BlindSetPixelColor(
                    x, y,
                    RGBQUAD{mix(c00.rgbBlue, c01.rgbBlue, c10.rgbBlue, c11.rgbBlue),
                            mix(c00.rgbGreen, c01.rgbGreen, c10.rgbGreen, c11.rgbGreen),
                            mix(c00.rgbRed, c01.rgbRed, c10.rgbRed, c11.rgbRed), 0});
            }
        }
    }

    // When the new alpha plane cannot be made, the result simply has no alpha.
    if (alpha && out.AlphaCreate()) {
        for (int32_t y = 0; y < newHeight; y++) {
            const int32_t sy = nearest(y, yScale, height);
            for (int32_t x = 0; x < newWidth; x++) {
                const int32_t sx = nearest(x, xScale, width);
                out.alpha[size_t(y) * newWidth + x] = BlindAlphaGet(sx, sy);
            }
        }
    }
    return true;
}
