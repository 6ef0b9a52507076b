// GIF frame composition: the screen a frame is drawn on (what the previous
// frame's disposal left), and the frame drawn onto it in the colours of its
// own palette. The screen is an 8-bit picture with one palette as long as
// every colour on it fits in 256 entries; a frame whose colours do not fit
// turns it into a true-colour picture for the rest of the file, and a file of
// partial frames with palettes of their own and no global one is composed in
// true colour from the start. Pixels are read and written through row
// pointers: composition runs on every frame.
#include <algorithm>
#include <cstring>

#include "cximage/CxImageGIF.h"

namespace {

bool SameColor(RGBQUAD a, RGBQUAD b) {
    return a.rgbRed == b.rgbRed && a.rgbGreen == b.rgbGreen && a.rgbBlue == b.rgbBlue;
}

uint8_t* PixelRow(CxImage& image, int32_t y) {
    return image.GetBits() + size_t(y) * image.GetEffWidth();
}

uint8_t* AlphaRow(CxImage& image, int32_t y) {
    return image.AlphaGetPointer() + size_t(y) * image.GetWidth();
}

void PutColor(uint8_t* pixel, RGBQUAD c) {
    pixel[0] = c.rgbBlue;
    pixel[1] = c.rgbGreen;
    pixel[2] = c.rgbRed;
}

// An 8-bit copy of an indexed picture: the common ground every frame is
// composed on, so a later frame's larger palette never loses indices.
bool MakeScreen8(const CxImage& src, CxImage& dst) {
    if (!dst.Create(int32_t(src.GetWidth()), int32_t(src.GetHeight()), 8, CXIMAGE_FORMAT_GIF))
        return false;
    dst.SetPalette(src.GetPalette(), src.GetNumColors());
    if (src.GetBpp() == 8) {
        std::memcpy(dst.GetBits(), src.GetBits(), src.GetHeader().biSizeImage);
    } else {
        const CxIndexRows rows(src);
        for (int32_t y = 0; y < int32_t(src.GetHeight()); y++)
            std::memcpy(PixelRow(dst, y), rows.Row(y), src.GetWidth());
    }
    dst.SetTransIndex(src.GetTransIndex());
    return true;
}

// A copy of a composed screen, indexed or true colour (with its alpha).
bool CopyScreen(const CxImage& src, CxImage& dst) {
    if (src.GetBpp() != 24) return MakeScreen8(src, dst);
    const int32_t w = int32_t(src.GetWidth()), h = int32_t(src.GetHeight());
    if (!dst.Create(w, h, 24, CXIMAGE_FORMAT_GIF)) return false;
    std::memcpy(dst.GetBits(), src.GetBits(), src.GetHeader().biSizeImage);
    if (src.AlphaIsValid()) {
        if (!dst.AlphaCreate()) return false;
        std::memcpy(dst.AlphaGetPointer(), src.AlphaGetPointer(), size_t(w) * size_t(h));
    }
    dst.SetTransIndex(-1);
    return true;
}

}  // namespace

CxImageGIF::DecodedFrame::DecodedFrame(const CxImage& frame)
    : image(frame), rows(frame), trans(frame.GetTransIndex()) {
    bool present[256] = {};
    const int32_t width = int32_t(frame.GetWidth()), height = int32_t(frame.GetHeight());
    for (int32_t y = 0; y < height; y++) {
        const uint8_t* row = rows.Row(y);
        for (int32_t x = 0; x < width; x++) present[row[x]] = true;
    }
    for (int k = 0; k < 256; k++) drawn[k] = present[k] && k != trans;
    opaque = trans < 0 || !present[trans];
}

// The screen for the next frame: a copy of the current one, with the last
// frame's area restored to the background (disposal 2), or the screen as it
// was before the last frame (disposal 3).
bool CxImageGIF::MakeBackground(CxImage& background) const {
    if (m_prevDisposal == 3 && m_previous && m_previous->IsValid()) {
        if (!CopyScreen(*m_previous, background)) return false;
        if (m_previous->GetBpp() != 24 && m_previous->IsGrayScale())
            background.AlphaSet(*m_previous);
        // The screen has gone true colour since: so must what it goes back to.
        if (GetBpp() == 24 && background.GetBpp() != 24) return PromoteScreen(background);
        return true;
    }
    if (!CopyScreen(*this, background)) return false;
    if (m_prevDisposal == 2) RestoreBackground(background, m_prevArea);
    return true;
}

// Disposal 2: only the disposed frame's rectangle goes back to what the
// screen started with; the rest of the screen stays.
void CxImageGIF::RestoreBackground(CxImage& screen, const ImageDescriptor& area) const {
    const int32_t screenH = int32_t(screen.GetHeight());
    const int32_t right = std::min(int32_t(area.left) + area.width, int32_t(screen.GetWidth()));
    if (right <= area.left) return;
    const bool trueColor = screen.GetBpp() == 24;
    const uint8_t alphaValue = m_firstTransparent >= 0 ? 0 : 255;
    for (int32_t y = area.top; y < area.top + area.height && y < screenH; y++) {
        const int32_t row = screenH - 1 - y;
        if (!trueColor) {
            std::memset(PixelRow(screen, row) + area.left, m_restoreIndex,
                        size_t(right - area.left));
            continue;
        }
        uint8_t* pixels = PixelRow(screen, row);
        for (int32_t x = area.left; x < right; x++)
            PutColor(pixels + size_t(x) * 3, m_restoreColor);
        if (screen.AlphaIsValid())
            std::memset(AlphaRow(screen, row) + area.left, alphaValue, size_t(right - area.left));
    }
}

// Draws the frame's opaque pixels into the 8-bit screen. A frame whose
// colours already stand at its indices in the screen's palette (a file with
// one palette) is drawn as it is, row by row; any other goes through
// MapColors. False, with no pixel changed, when the 256 entries cannot hold
// every colour.
bool CxImageGIF::ComposeIndexed(CxImage& screen, const DecodedFrame& frame,
                                const ImageDescriptor& d) const {
    const RGBQUAD* palette = screen.GetPalette();
    bool samePalette = true;
    for (int k = 0; k < 256 && samePalette; k++)
        samePalette =
            !frame.drawn[k] || (k != m_firstTransparent &&
                                SameColor(palette[k], frame.image.GetPaletteColor(uint8_t(k))));
    uint8_t map[256];
    for (int k = 0; k < 256; k++) map[k] = uint8_t(k);
    if (!samePalette && !MapColors(screen, frame, d, map)) return false;
    const int32_t base = int32_t(screen.GetHeight()) - d.top - d.height;  // frame's bottom row
    const int32_t trans = frame.trans;
    for (int32_t fy = 0; fy < d.height; fy++) {
        const uint8_t* src = frame.rows.Row(fy);
        uint8_t* dst = PixelRow(screen, base + fy) + d.left;
        if (samePalette && frame.opaque) {
            std::memcpy(dst, src, d.width);
            continue;
        }
        for (int32_t x = 0; x < d.width; x++)
            if (src[x] != trans) dst[x] = map[src[x]];
    }
    return true;
}

// Finds, for each index the frame draws, a palette entry of the screen that
// holds the colour the frame gives it: the frame's own index when that entry
// is free or holds the colour already, else another entry with that colour,
// else a free one. Entries still used by the screen's other pixels keep their
// colours, as do the transparent entry and the entry disposal restores.
bool CxImageGIF::MapColors(CxImage& screen, const DecodedFrame& frame, const ImageDescriptor& d,
                           uint8_t* map) const {
    const int32_t screenW = int32_t(screen.GetWidth()), screenH = int32_t(screen.GetHeight());
    const int32_t base = screenH - d.top - d.height;
    const int32_t right = d.left + d.width;
    bool used[256] = {};
    used[m_restoreIndex] = true;
    for (int32_t row = 0; row < screenH; row++) {
        const uint8_t* line = PixelRow(screen, row);
        if (row < base || row >= base + d.height) {
            for (int32_t x = 0; x < screenW; x++) used[line[x]] = true;
            continue;
        }
        // Under the frame only what its transparent pixels leave in view.
        const uint8_t* over = frame.rows.Row(row - base);
        for (int32_t x = 0; x < d.left; x++) used[line[x]] = true;
        for (int32_t x = d.left; x < right; x++)
            if (over[x - d.left] == frame.trans) used[line[x]] = true;
        for (int32_t x = right; x < screenW; x++) used[line[x]] = true;
    }

    RGBQUAD* palette = screen.GetPalette();
    auto take = [&](int entry, RGBQUAD color) {
        palette[entry] = RGBQUAD{color.rgbBlue, color.rgbGreen, color.rgbRed, 0};
        used[entry] = true;
    };
    bool placed[256] = {};
    for (int k = 0; k < 256; k++) {
        const RGBQUAD color = frame.image.GetPaletteColor(uint8_t(k));
        if (frame.drawn[k] && k != m_firstTransparent &&
            (!used[k] || SameColor(palette[k], color))) {
            take(k, color);
            placed[k] = true;
        }
    }
    for (int k = 0; k < 256; k++) {
        if (!frame.drawn[k] || placed[k]) continue;
        const RGBQUAD color = frame.image.GetPaletteColor(uint8_t(k));
        int entry = -1;
        for (int j = 0; j < 256 && entry < 0; j++)
            if (used[j] && j != m_firstTransparent && SameColor(palette[j], color)) entry = j;
        for (int j = 0; j < 256 && entry < 0; j++)
            if (!used[j] && j != m_firstTransparent) entry = j;
        if (entry < 0) return false;
        take(entry, color);
        map[k] = uint8_t(entry);
    }
    return true;
}

void CxImageGIF::ComposeTrueColor(CxImage& screen, const DecodedFrame& frame,
                                  const ImageDescriptor& d) const {
    RGBQUAD colors[256];
    for (int k = 0; k < 256; k++) colors[k] = frame.image.GetPaletteColor(uint8_t(k));
    const int32_t base = int32_t(screen.GetHeight()) - d.top - d.height;
    for (int32_t fy = 0; fy < d.height; fy++) {
        const uint8_t* src = frame.rows.Row(fy);
        uint8_t* dst = PixelRow(screen, base + fy) + size_t(d.left) * 3;
        uint8_t* alpha = screen.AlphaIsValid() ? AlphaRow(screen, base + fy) + d.left : nullptr;
        for (int32_t x = 0; x < d.width; x++) {
            if (src[x] == frame.trans) continue;
            PutColor(dst + size_t(x) * 3, colors[src[x]]);
            if (alpha) alpha[x] = 255;
        }
    }
}

// The 8-bit screen as a true-colour picture: every pixel in its palette
// colour, the transparent entry as alpha 0.
bool CxImageGIF::PromoteScreen(CxImage& screen) const {
    const int32_t w = int32_t(screen.GetWidth()), h = int32_t(screen.GetHeight());
    CxImage rgb(CXIMAGE_FORMAT_GIF);
    rgb.CopyInfo(screen);
    if (!rgb.Create(w, h, 24, CXIMAGE_FORMAT_GIF)) return false;
    if (m_firstTransparent >= 0 && !rgb.AlphaCreate()) return false;
    RGBQUAD colors[256];
    for (int k = 0; k < 256; k++) colors[k] = screen.GetPaletteColor(uint8_t(k));
    const CxIndexRows rows(screen);
    for (int32_t y = 0; y < h; y++) {
        const uint8_t* src = rows.Row(y);
        uint8_t* dst = PixelRow(rgb, y);
        uint8_t* alpha = rgb.AlphaIsValid() ? AlphaRow(rgb, y) : nullptr;
        for (int32_t x = 0; x < w; x++) {
            PutColor(dst + size_t(x) * 3, colors[src[x]]);
            if (alpha) alpha[x] = src[x] == m_firstTransparent ? 0 : 255;
        }
    }
    rgb.SetTransIndex(-1);
    return screen.Transfer(rgb, false);
}
