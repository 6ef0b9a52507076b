// In-memory 24-bit drawing surface.
#include <algorithm>

#include "cximage/CxDeviceContext.h"

// Negative sizes become 0 and the clip starts as the whole surface. Row y starts at byte y * width
// * 3, and each pixel is stored blue, green, red.
CxMemoryDC::CxMemoryDC(int32_t width, int32_t height, RGBQUAD fill)
    : m_width(width > 0 ? width : 0),
      m_height(height > 0 ? height : 0),
      m_pixels(size_t(m_width) * size_t(m_height) * 3),
      m_clip{0, 0, m_width, m_height} {
    for (size_t i = 0; i < m_pixels.size(); i += 3) {
        m_pixels[i] = fill.rgbBlue;
        m_pixels[i + 1] = fill.rgbGreen;
        m_pixels[i + 2] = fill.rgbRed;
    }
}

// Only the clip rectangle is saved. While m_failSave is set, every save fails and nothing is
// pushed.
bool CxMemoryDC::SaveState() {
    if (m_failSave) return false;
    m_saved.push_back(m_clip);
    return true;
}

// A restore with nothing saved leaves the clip as it is.
void CxMemoryDC::RestoreState() {
    if (m_saved.empty()) return;
    m_clip = m_saved.back();
    m_saved.pop_back();
}

// Right and bottom are clamped to no less than the new left and top, so a disjoint rectangle
// leaves an empty clip, not an inverted one: clip 0..100 with 150..200 gives left 150 and right
// 150.
void CxMemoryDC::IntersectClip(const RECT& r) {
    m_clip.left = std::max(m_clip.left, r.left);
    m_clip.top = std::max(m_clip.top, r.top);
    m_clip.right = std::max(m_clip.left, std::min(m_clip.right, r.right));
    m_clip.bottom = std::max(m_clip.top, std::min(m_clip.bottom, r.bottom));
}

RGBQUAD CxMemoryDC::GetPixel(int32_t x, int32_t y) const {
    // A point off the surface reads as black with zero alpha.
    if (x < 0 || y < 0 || x >= m_width || y >= m_height) return RGBQUAD{0, 0, 0, 0};
    const uint8_t* p = &m_pixels[(size_t(y) * m_width + x) * 3];
    return RGBQUAD{p[0], p[1], p[2], 0};
}

void CxMemoryDC::SetPixel(int32_t x, int32_t y, RGBQUAD c) {
    if (x < 0 || y < 0 || x >= m_width || y >= m_height) return;
    uint8_t* p = &m_pixels[(size_t(y) * m_width + x) * 3];
    p[0] = c.rgbBlue;
    p[1] = c.rgbGreen;
    p[2] = c.rgbRed;
}

void CxMemoryDC::SetDIBitsToDevice(int32_t x, int32_t y, const BITMAPINFOHEADER& h,
                                   const RGBQUAD* palette, const uint8_t* bits) {
    m_dibCalls++;
    if (!bits || h.biWidth <= 0 || h.biHeight <= 0) return;
    const uint32_t bpp = h.biBitCount;
    // Rows are padded to four bytes: width 5 at 4 bpp is 20 bits, and (20 + 31) / 32 * 4 gives 4
    // bytes.
    const size_t stride = ((size_t(h.biWidth) * bpp + 31) / 32) * 4;
    for (int32_t row = 0; row < h.biHeight; row++) {
        // DIB rows are stored bottom up, so row 0 lands on device line y + height - 1.
        const int32_t dy = y + (h.biHeight - 1 - row);
        if (dy < m_clip.top || dy >= m_clip.bottom) continue;
        const uint8_t* src = bits + size_t(row) * stride;
        for (int32_t col = 0; col < h.biWidth; col++) {
            const int32_t dx = x + col;
            if (dx < m_clip.left || dx >= m_clip.right) continue;
            RGBQUAD c;
            if (bpp == 24) {
                c = RGBQUAD{src[col * 3], src[col * 3 + 1], src[col * 3 + 2], 0};
            } else {
                // Any depth other than 24, 8 and 4 is read as 1 bit a pixel. The high nibble or
                // the top bit is the leftmost pixel, and without a palette the index itself is the
                // grey level.
                uint8_t index = 0;
                if (bpp == 8)
                    index = src[col];
                else if (bpp == 4)
                    index = (src[col >> 1] >> ((col & 1) ? 0 : 4)) & 15;
                else
                    index = (src[col >> 3] >> (7 - (col & 7))) & 1;
                c = palette ? palette[index] : RGBQUAD{index, index, index, 0};
            }
            SetPixel(dx, dy, c);
        }
    }
}

bool CxMemoryDC::ReadPixels(int32_t x, int32_t y, int32_t w, int32_t h, uint8_t* bits,
                            uint32_t stride) const {
    // The call is counted even when bits is null. Output is bottom up like a DIB, and stride must
    // hold w * 3 bytes. The clip is not applied, and points off the surface come back black.
    m_readCalls++;
    if (!bits) return false;
    for (int32_t row = 0; row < h; row++) {
        uint8_t* dst = bits + size_t(h - 1 - row) * stride;
        for (int32_t col = 0; col < w; col++) {
            const RGBQUAD c = GetPixel(x + col, y + row);
            dst[col * 3] = c.rgbBlue;
            dst[col * 3 + 1] = c.rgbGreen;
            dst[col * 3 + 2] = c.rgbRed;
        }
    }
    return true;
}
