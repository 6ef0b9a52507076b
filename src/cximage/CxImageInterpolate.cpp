// Sampling machinery: out-of-range policies, interpolation kernels and area
// averaging, used to smooth stretched drawing.
#include <algorithm>
#include <cmath>

#include "cximage/CxImage.h"

namespace {
// Samples a picture at positions that need not be whole pixels, or that fall outside it. Outside
// positions are wrapped, clamped or mirrored back in, or replaced with a fixed, background or
// transparent colour. A point sample is nearest, bilinear, or a normalised weighted sum over a
// kernel's neighbourhood. An area sample weighs each pixel by how much of it the area covers. Both
// entry points reject NaN and far-off coordinates first, read every pixel through
// GetPixelColorWithOverflow so each policy applies alike, and sum in float before ClampByte rounds
// back to bytes.
constexpr float kPi = 3.14159265358979f;

// Normalised sinc, sin(pi t)/(pi t); at t == 0 it returns the limit 1 instead of dividing zero by
// zero.
float Sinc(float t) {
    if (t == 0) return 1.0f;
    return std::sin(kPi * t) / (kPi * t);
}

// Truncated cube, zero for u <= 0, from which the B-spline branch builds its kernel: at t = 0 it
// gives (8 - 4*1)/6 = 0.667.
float Cube(float u) {
    return u > 0 ? u * u * u : 0;
}

// Clamping also matters: kernels with negative lobes can push a sum below 0 or above 255, and
// those results become 0 and 255.
uint8_t ClampByte(float v) {
    // Nearest, not truncated: an average of equal colours keeps that colour
    // even when the float sum lands a hair below it.
    return uint8_t(v < 0 ? 0 : (v >= 255 ? 255 : v + 0.5f));
}

// Mitchell-Netravali family of cubics.
float CubicBC(float t, float b, float c) {
    // Only the distance matters, so the curve is symmetric; it is zero from 2 on. Catmull-Rom (b
    // 0, c 0.5) gives 1 at t = 0, and Mitchell (b = c = 1/3) gives (6 - 2/3)/6 = 0.889.
    t = std::fabs(t);
    if (t < 1)
        return ((12 - 9 * b - 6 * c) * t * t * t + (-18 + 12 * b + 6 * c) * t * t + (6 - 2 * b)) /
               6;
    if (t < 2)
        return ((-b - 6 * c) * t * t * t + (6 * b + 30 * c) * t * t + (-12 * b - 48 * c) * t +
                (8 * b + 24 * c)) /
               6;
    return 0;
}
}  // namespace

// Intersection of two rectangles: the larger bottom-left corner and the smaller top-right.
// (0,0,2,2) with (1,1,3,3) gives (1,1,2,2). Edges that only touch still count and give a zero-wide
// strip; no overlap gives both corners at the origin.
CxRectF CxRectF::CrossSection(const CxRectF& r) const {
    CxRectF cs(std::max(botLeft.x, r.botLeft.x), std::max(botLeft.y, r.botLeft.y),
               std::min(topRight.x, r.topRight.x), std::min(topRight.y, r.topRight.y));
    if (cs.botLeft.x <= cs.topRight.x && cs.botLeft.y <= cs.topRight.y) return cs;
    return CxRectF(0, 0, 0, 0);
}

// Weight of a sample at signed distance t from the sampled point. Most branches use |t|, so
// kernels are symmetric. The default is the linear tent: t = 0.25 gives 0.75.
float CxImage::KernelValue(CxInterpolationMethod method, float t) {
    const float at = std::fabs(t);
    switch (method) {
        case IM_BSPLINE:
            return (Cube(t + 2) - 4 * Cube(t + 1) + 6 * Cube(t) - 4 * Cube(t - 1)) / 6;
        case IM_BICUBIC:
            // At t = 0 this gives 1 and at |t| = 1 it gives 4 - 8 + 5 - 1 = 0, so neighbours at
            // whole distances do not leak into an exact pixel hit.
            if (at < 1) return 1 - 2 * t * t + at * at * at;
            if (at < 2) return 4 - 8 * at + 5 * t * t - at * at * at;
            return 0;
        case IM_BICUBIC2: {
            const float a = -0.5f;
            // Cubic with a = -0.5: at |t| = 1 the first branch gives 1.5 - 2.5 + 1 = 0.
            if (at <= 1) return (a + 2) * at * at * at - (a + 3) * t * t + 1;
            if (at < 2) return a * at * at * at - 5 * a * t * t + 8 * a * at - 4 * a;
            return 0;
        }
        case IM_LANCZOS:
            // Six lobes wide, matching the radius of 6 that InterpolateKernel gives this method
            // alone.
            if (at >= 6) return 0;
            return Sinc(t) * Sinc(t / 6);
        case IM_BOX:
            return at <= 0.5f ? 1.0f : 0.0f;
        case IM_HERMITE:
            return at < 1 ? (2 * at - 3) * t * t + 1 : 0;
        case IM_HAMMING:
            return at < 1 ? 0.92f * (2 * at - 3) * t * t + 1 : 0;
        case IM_SINC:
            return Sinc(t);
        case IM_BLACKMAN:
            // Gives a value for every t (1 at t = 2); only InterpolateKernel's radius of 2 bounds
            // it, and its normalisation rescales the sum.
            return 0.42f + 0.5f * std::cos(kPi * t) + 0.08f * std::cos(2 * kPi * t);
        case IM_BESSEL:
            // j1(x)/x tends to 1/2 as x tends to 0, so j1(pi t)/(2t) tends to pi/4; returning that
            // avoids 0/0.
            if (t == 0) return kPi / 4;
            return float(j1(double(kPi * t)) / (2 * t));
        case IM_GAUSSIAN:
            // Peaks at sqrt(2/pi), about 0.798, at t = 0; the normalisation in InterpolateKernel
            // removes the scale.
            return std::exp(-2 * t * t) * std::sqrt(2 / kPi);
        case IM_QUADRATIC:
            // Both pieces meet at |t| = 0.5, each giving 0.5, so the kernel is continuous.
            if (at < 0.5f) return 0.75f - t * t;
            if (at < 1.5f) return 0.5f * (at - 1.5f) * (at - 1.5f);
            return 0;
        case IM_MITCHELL:
            return CubicBC(t, 1.0f / 3, 1.0f / 3);
        case IM_CATROM:
            return CubicBC(t, 0, 0.5f);
        case IM_HANNING:
            if (at > 1) return 0;
            return Sinc(t) * (0.5f + 0.5f * std::cos(kPi * t));
        case IM_POWER:
            return at <= 1 ? 1 - at * at : 0;
        default:
            return at < 1 ? 1 - at : 0;  // linear
    }
}

// Positions inside, and pictures with no width or height, are left as they are. Colour, background
// and transparent policies leave the position outside for the caller. Wrap corrects C++'s signed
// remainder: -1 % 10 is -1, then +10 gives 9. Mirror with w = 10 maps -3 to 3 and 12 to 7.
// Negation goes through int64_t so the smallest int32_t does not overflow.
void CxImage::OverflowCoordinates(int32_t& x, int32_t& y, CxOverflowMethod method) const {
    if (IsInside(x, y)) return;
    const int32_t w = head.biWidth, h = head.biHeight;
    if (w <= 0 || h <= 0) return;
    switch (method) {
        case OM_WRAP:
            x %= w;
            y %= h;
            if (x < 0) x += w;
            if (y < 0) y += h;
            break;
        case OM_REPEAT:
            x = x < 0 ? 0 : (x >= w ? w - 1 : x);
            y = y < 0 ? 0 : (y >= h ? h - 1 : y);
            break;
        case OM_MIRROR:
            if (x < 0)
                x = (-int64_t(x)) % w;
            else if (x >= w)
                x = w - (x % w) - 1;
            if (y < 0)
                y = (-int64_t(y)) % h;
            else if (y >= h)
                y = h - (y % h) - 1;
            break;
        default:
            break;
    }
}

void CxImage::OverflowCoordinates(float& x, float& y, CxOverflowMethod method) const {
    const float w = float(head.biWidth), h = float(head.biHeight);
    if (x >= 0 && x < w && y >= 0 && y < h) return;
    if (w <= 0 || h <= 0) return;
    switch (method) {
        case OM_WRAP:
            x = std::fmod(x, w);
            y = std::fmod(y, h);
            if (x < 0) x += w;
            if (y < 0) y += h;
            break;
        case OM_REPEAT:
            x = x < 0 ? 0 : (x >= w ? w - 1 : x);
            y = y < 0 ? 0 : (y >= h ? h - 1 : y);
            break;
        case OM_MIRROR:
            if (x < 0)
                x = std::fmod(-x, w);
            else if (x >= w)
                x = w - (std::fmod(x, w) + 1);
            if (y < 0)
                y = std::fmod(-y, h);
            else if (y >= h)
                y = h - (std::fmod(y, h) + 1);
            break;
        default:
            break;
    }
}

// Pixel colour with an out-of-range policy. Callers pass (-999, -999) to get a policy's fallback
// colour without a lookup. The fallback is the replacement, else white with reserved 0.
RGBQUAD CxImage::GetPixelColorWithOverflow(int32_t x, int32_t y, CxOverflowMethod method,
                                           const RGBQUAD* replacement) const {
    if (dib && IsInside(x, y)) return BlindGetPixelColor(x, y, true);
    RGBQUAD color = replacement ? *replacement : RGBQUAD{255, 255, 255, 0};
    switch (method) {
        case OM_BACKGROUND:
            // Background means the transparent colour when the picture has one: its stored colour
            // at 24 bits, else its palette entry.
            if (info.transIndex >= 0) {
                if (head.biBitCount == 24)
                    color = info.transColor;
                else
                    color = GetPaletteColor(uint8_t(info.transIndex));
            }
            break;
        case OM_TRANSPARENT:
            // With an alpha channel, transparency is the fallback colour with alpha 0; without
            // one, it is the transparent colour if any.
            if (alpha) {
                color.rgbReserved = 0;
            } else if (info.transIndex >= 0) {
                color = GetTransColor();
            }
            break;
        case OM_WRAP:
        case OM_REPEAT:
        case OM_MIRROR:
            if (!dib) break;
            // Remapped positions are read when they land inside; any that do not fall through to
            // the fallback.
            OverflowCoordinates(x, y, method);
            if (IsInside(x, y)) return BlindGetPixelColor(x, y, true);
            break;
        default:
            break;
    }
    return color;
}

// Adds a colour's channels, reserved (alpha) included, scaled by weight w into running sums.
void CxImage::AddAveragingCont(RGBQUAD const& c, float w, float& r, float& g, float& b, float& a) {
    r += c.rgbRed * w;
    g += c.rgbGreen * w;
    b += c.rgbBlue * w;
    a += c.rgbReserved * w;
}

RGBQUAD CxImage::InterpolateBilinear(float x, float y, CxOverflowMethod overflow,
                                     const RGBQUAD* replacement) const {
    // Truncation alone would round -0.3 up to 0; the step down makes xi the pixel at or left of x,
    // here -1.
    int32_t xi = int32_t(x);
    if (x < 0) xi--;
    int32_t yi = int32_t(y);
    if (y < 0) yi--;
    const int32_t w = head.biWidth, h = head.biHeight;
    // xi or yi of -1 still gives a cell touching pixel 0, so only positions farther out need the
    // policy. Fixed-colour policies answer at once; the others move the position in and find the
    // cell again.
    if (xi < -1 || xi >= w || yi < -1 || yi >= h) {
        if (overflow == OM_COLOR || overflow == OM_BACKGROUND || overflow == OM_TRANSPARENT)
            return GetPixelColorWithOverflow(-999, -999, overflow, replacement);
        OverflowCoordinates(x, y, overflow);
        xi = int32_t(x);
        if (x < 0) xi--;
        yi = int32_t(y);
        if (y < 0) yi--;
    }
    // Fast path when all four corners are inside a 24-bit picture: weights in 256ths. With
    // fractions 0.25 and 0.5: w1 = 64, w2 = 128, wd = 32, wb = 32, wc = 96, wa = 96, which sum to
    // 256.
    if (xi >= 0 && yi >= 0 && xi < w - 1 && yi < h - 1 && head.biBitCount == 24) {
        // Fixed-point weights, direct row access.
        const int32_t w1 = int32_t((x - float(xi)) * 256);
        const int32_t w2 = int32_t((y - float(yi)) * 256);
        const int32_t wd = (w1 * w2) >> 8;
        const int32_t wb = w1 - wd;
        const int32_t wc = w2 - wd;
        const int32_t wa = 256 - w1 - wc;
        // Bytes are blue, green, red per pixel, so p1[3..5] is the right-hand neighbour and p2 the
        // same column one row on. Alpha is one byte per pixel with a stride of the width.
        const uint8_t* p1 = info.bits + size_t(yi) * info.effWidth + size_t(xi) * 3;
        const uint8_t* p2 = p1 + info.effWidth;
        RGBQUAD c;
        c.rgbBlue = uint8_t((wa * p1[0] + wb * p1[3] + wc * p2[0] + wd * p2[3]) >> 8);
        c.rgbGreen = uint8_t((wa * p1[1] + wb * p1[4] + wc * p2[1] + wd * p2[4]) >> 8);
        c.rgbRed = uint8_t((wa * p1[2] + wb * p1[5] + wc * p2[2] + wd * p2[5]) >> 8);
        if (alpha) {
            const uint8_t* a1 = alpha + size_t(yi) * w + xi;
            const uint8_t* a2 = a1 + w;
            c.rgbReserved = uint8_t((wa * a1[0] + wb * a1[1] + wc * a2[0] + wd * a2[1]) >> 8);
        } else {
            c.rgbReserved = 0;
        }
        return c;
    }
    // Same weights in float, each corner read through the overflow policy, for edges and other bit
    // depths.
    const float t1 = x - float(xi), t2 = y - float(yi);
    const float d = t1 * t2, b = t1 - d, c = t2 - d, a = 1 - t1 - c;
    const RGBQUAD ca = GetPixelColorWithOverflow(xi, yi, overflow, replacement);
    const RGBQUAD cb = GetPixelColorWithOverflow(xi + 1, yi, overflow, replacement);
    const RGBQUAD cc = GetPixelColorWithOverflow(xi, yi + 1, overflow, replacement);
    const RGBQUAD cd = GetPixelColorWithOverflow(xi + 1, yi + 1, overflow, replacement);
    RGBQUAD out;
    out.rgbRed = ClampByte(a * ca.rgbRed + b * cb.rgbRed + c * cc.rgbRed + d * cd.rgbRed);
    out.rgbGreen = ClampByte(a * ca.rgbGreen + b * cb.rgbGreen + c * cc.rgbGreen + d * cd.rgbGreen);
    out.rgbBlue = ClampByte(a * ca.rgbBlue + b * cb.rgbBlue + c * cc.rgbBlue + d * cd.rgbBlue);
    out.rgbReserved = alpha ? ClampByte(a * ca.rgbReserved + b * cb.rgbReserved +
                                        c * cc.rgbReserved + d * cd.rgbReserved)
                            : 0;
    return out;
}

RGBQUAD CxImage::InterpolateKernel(float x, float y, CxInterpolationMethod method,
                                   CxOverflowMethod overflow, const RGBQUAD* replacement) const {
    // Taps run from floor - radius + 1 to floor + radius on each axis. For x = 5.3 with radius 2
    // that is columns 4 to 7, at distances 1.3, 0.3, -0.7 and -1.7.
    const int radius = method == IM_LANCZOS ? 6 : 2;
    const int32_t xi = int32_t(std::floor(x)), yi = int32_t(std::floor(y));
    float r = 0, g = 0, b = 0, a = 0, sum = 0;
    for (int32_t yy = yi - radius + 1; yy <= yi + radius; yy++) {
        const float wy = KernelValue(method, y - float(yy));
        // The weight is the product of the row and column weights; zero-weight taps are skipped
        // and not read.
        if (wy == 0) continue;
        for (int32_t xx = xi - radius + 1; xx <= xi + radius; xx++) {
            const float w = wy * KernelValue(method, x - float(xx));
            if (w == 0) continue;
            AddAveragingCont(GetPixelColorWithOverflow(xx, yy, overflow, replacement), w, r, g, b,
                             a);
            sum += w;
        }
    }
    // Normalised, so kernels whose weights do not add up to one still keep
    // flat areas flat.
    if (sum != 0) {
        r /= sum;
        g /= sum;
        b /= sum;
        a /= sum;
    }
    // If every weight was zero the sums stay zero and the result is black. Alpha is kept only when
    // the picture has an alpha channel.
    return RGBQUAD{ClampByte(b), ClampByte(g), ClampByte(r), alpha ? ClampByte(a) : uint8_t(0)};
}

// Coordinates no picture can reach (or no number at all) read as outside.
static bool Reachable(float v) {
    // v == v is false only for NaN.
    return v == v && v > -1.0e7f && v < 1.0e7f;
}

RGBQUAD CxImage::GetPixelColorInterpolated(float x, float y, CxInterpolationMethod method,
                                           CxOverflowMethod overflow,
                                           const RGBQUAD* replacement) const {
    if (!dib) return replacement ? *replacement : RGBQUAD{255, 255, 255, 0};
    // Unreachable positions get the fixed colour, or transparency when that is the policy; other
    // policies could not move them back in.
    if (!Reachable(x) || !Reachable(y))
        return GetPixelColorWithOverflow(
            -999, -999, overflow == OM_TRANSPARENT ? OM_TRANSPARENT : OM_COLOR, replacement);
    switch (method) {
        case IM_NEAREST_NEIGHBOUR:
            // Adding 0.5 then flooring rounds halves up: 2.5 reads pixel 3 and -0.5 reads pixel 0.
            return GetPixelColorWithOverflow(int32_t(std::floor(x + 0.5f)),
                                             int32_t(std::floor(y + 0.5f)), overflow, replacement);
        case IM_BSPLINE:
        case IM_BICUBIC:
        case IM_BICUBIC2:
        case IM_LANCZOS:
        case IM_BOX:
        case IM_HERMITE:
        case IM_HAMMING:
        case IM_SINC:
        case IM_BLACKMAN:
        case IM_BESSEL:
        case IM_GAUSSIAN:
        case IM_QUADRATIC:
        case IM_MITCHELL:
        case IM_CATROM:
        case IM_HANNING:
        case IM_POWER:
            return InterpolateKernel(x, y, method, overflow, replacement);
        default:
            // Bilinear and any method not listed above.
            return InterpolateBilinear(x, y, overflow, replacement);
    }
}

RGBQUAD CxImage::GetAreaColorInterpolated(float xc, float yc, float w, float h,
                                          CxInterpolationMethod method, CxOverflowMethod overflow,
                                          const RGBQUAD* replacement) const {
    // Sizes above 65536 are refused so the loops below stay bounded; such calls get the fixed
    // colour.
    if (!Reachable(w) || !Reachable(h) || w > 65536 || h > 65536 || !Reachable(xc) ||
        !Reachable(yc))
        return GetPixelColorWithOverflow(-999, -999, OM_COLOR, replacement);
    if (w <= 1 && h <= 1) return GetPixelColorInterpolated(xc, yc, method, overflow, replacement);
    const CxRectF area(xc - w / 2, yc - h / 2, xc + w / 2, yc + h / 2);
    // The pixels under the area's corners, rounded down: truncation would put
    // a corner left of or below the picture one pixel too far in, and the
    // sliver between would count for nothing (a darker first row and column).
    const int32_t xi1 = int32_t(std::floor(area.botLeft.x + 0.5f));
    const int32_t yi1 = int32_t(std::floor(area.botLeft.y + 0.5f));
    const int32_t xi2 = int32_t(std::floor(area.topRight.x + 0.5f));
    const int32_t yi2 = int32_t(std::floor(area.topRight.y + 0.5f));
    float r = 0, g = 0, b = 0, a = 0;
    // When both sides exceed a pixel, inner pixels are read whole with weight 1 and edge rows and
    // columns by their covered fraction, with no interpolation. Otherwise each covered cell is
    // sampled at its covered part's centre with the chosen method and weighted by that surface.
    if (w > 1 && h > 1) {
        const CxRectF bl = area.CrossSection(
            CxRectF(float(xi1) - 0.5f, float(yi1) - 0.5f, float(xi1) + 0.5f, float(yi1) + 0.5f));
        const CxRectF tr = area.CrossSection(
            CxRectF(float(xi2) - 0.5f, float(yi2) - 0.5f, float(xi2) + 0.5f, float(yi2) + 0.5f));
        const float wBL = bl.Width(), hBL = bl.Height(), wTR = tr.Width(), hTR = tr.Height();
        auto add = [&](int32_t x, int32_t y, float weight) {
            AddAveragingCont(GetPixelColorWithOverflow(x, y, overflow, replacement), weight, r, g,
                             b, a);
        };
        add(xi1, yi1, wBL * hBL);
        add(xi2, yi1, wTR * hBL);
        add(xi1, yi2, wBL * hTR);
        add(xi2, yi2, wTR * hTR);
        for (int32_t x = xi1 + 1; x < xi2; x++) {
            add(x, yi1, hBL);
            add(x, yi2, hTR);
        }
        for (int32_t y = yi1 + 1; y < yi2; y++) {
            add(xi1, y, wBL);
            add(xi2, y, wTR);
            for (int32_t x = xi1 + 1; x < xi2; x++) add(x, y, 1.0f);
        }
    } else {
        for (int32_t y = yi1; y <= yi2; y++) {
            for (int32_t x = xi1; x <= xi2; x++) {
                const CxRectF cell = area.CrossSection(
                    CxRectF(float(x) - 0.5f, float(y) - 0.5f, float(x) + 0.5f, float(y) + 0.5f));
                const float s = cell.Surface();
                if (s <= 0) continue;
                const CxPointF c = cell.Center();
                AddAveragingCont(GetPixelColorInterpolated(c.x, c.y, method, overflow, replacement),
                                 s, r, g, b, a);
            }
        }
    }
    // The weights add up to the area's surface, so dividing by it turns the sums into an average.
    const float surface = area.Surface();
    if (surface > 0) {
        r /= surface;
        g /= surface;
        b /= surface;
        a /= surface;
    }
    return RGBQUAD{ClampByte(b), ClampByte(g), ClampByte(r), alpha ? ClampByte(a) : uint8_t(0)};
}
