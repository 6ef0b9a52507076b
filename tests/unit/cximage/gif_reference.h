// giflib as the reference of the GIF codec tests: files written in memory,
// files read back frame by frame, and the screens the frames compose to by
// this library's disposal rule.
#pragma once
#include <gif_lib.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "cximage/CxImage.h"
#include "fixture_util.h"

inline int WriteToVector(GifFileType* gif, const GifByteType* data, int length) {
    auto* out = static_cast<std::vector<uint8_t>*>(gif->UserData);
    out->insert(out->end(), data, data + length);
    return length;
}

// One frame to write: its rectangle, its pixels (top row first) and its
// graphic control block, if it has one.
struct GifFrameSpec {
    int left, top, width, height;
    std::vector<uint8_t> pixels;
    bool control = true;
    int disposal = 0;
    int trans = -1;
    int delay = 0;
    bool interlaced = false;
    std::vector<GifColorType> local = {};  // its own colour table, when not empty
};

// A file with one global table of `colors` grey-ish entries, or none when
// `colors` is 0.
inline std::vector<uint8_t> WriteGif(int width, int height, int colors, int background,
                                     const std::vector<GifFrameSpec>& frames) {
    std::vector<uint8_t> file;
    int err = 0;
    GifFileType* gif = EGifOpen(&file, WriteToVector, &err);
    std::vector<GifColorType> entries(static_cast<size_t>(colors));
    for (int i = 0; i < colors; i++)
        entries[size_t(i)] = {GifByteType(i * 40), GifByteType(255 - i * 20), GifByteType(i * 7)};
    ColorMapObject* map = colors ? GifMakeMapObject(colors, entries.data()) : nullptr;
    EGifSetGifVersion(gif, true);
    EGifPutScreenDesc(gif, width, height, 8, background, map);
    for (const GifFrameSpec& f : frames) {
        if (f.control) {
            GraphicsControlBlock gcb{f.disposal, false, f.delay, f.trans};
            GifByteType ext[4];
            EGifGCBToExtension(&gcb, ext);
            EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, ext);
        }
        ColorMapObject* local =
            f.local.empty() ? nullptr : GifMakeMapObject(int(f.local.size()), f.local.data());
        EGifPutImageDesc(gif, f.left, f.top, f.width, f.height, f.interlaced, local);
        if (local) GifFreeMapObject(local);
        // An interlaced frame is written in its passes' order.
        std::vector<int> rows;
        const int starts[] = {0, 4, 2, 1}, steps[] = {8, 8, 4, 2};
        for (int pass = 0; pass < (f.interlaced ? 4 : 1); pass++)
            for (int y = f.interlaced ? starts[pass] : 0; y < f.height;
                 y += f.interlaced ? steps[pass] : 1)
                rows.push_back(y);
        for (int y : rows) {
            std::vector<GifPixelType> line(f.pixels.begin() + long(y) * f.width,
                                           f.pixels.begin() + long(y + 1) * f.width);
            EGifPutLine(gif, line.data(), f.width);
        }
    }
    EGifCloseFile(gif, &err);
    if (map) GifFreeMapObject(map);
    return file;
}

// A file of one 2 x 2 frame at the top left of a screen of the given size,
// with a two-entry global table.
inline std::vector<uint8_t> SmallFrameOnScreen(uint16_t width, uint16_t height) {
    std::vector<uint8_t> file = {'G', 'I', 'F', '8', '9', 'a'};
    for (uint16_t v : {width, height}) file.insert(file.end(), {uint8_t(v), uint8_t(v >> 8)});
    // Flags, background, aspect, the table; the frame and the trailer.
    const uint8_t rest[] = {0x80, 0, 0, 0, 0, 0, 255, 255, 255,  ',',  0, 0,  0,
                            0,    2, 0, 2, 0, 0, 2,   2,   0x8C, 0x0F, 0, ';'};
    file.insert(file.end(), rest, rest + sizeof(rest));
    return file;
}

struct GifRef {
    GifFileType* gif = nullptr;
    explicit GifRef(const std::string& fixtureName) {
        int err = 0;
        Slurp(DGifOpenFileName(FixturePath(fixtureName).c_str(), &err));
    }
    explicit GifRef(const std::vector<uint8_t>& file) {
        struct Reader {
            const std::vector<uint8_t>* data;
            size_t pos;
        } reader{&file, 0};
        auto read = [](GifFileType* g, GifByteType* out, int length) {
            auto* r = static_cast<Reader*>(g->UserData);
            const size_t n = std::min(size_t(length), r->data->size() - r->pos);
            std::memcpy(out, r->data->data() + r->pos, n);
            r->pos += n;
            return int(n);
        };
        int err = 0;
        Slurp(DGifOpen(&reader, read, &err));
    }
    ~GifRef() {
        int err = 0;
        if (gif) DGifCloseFile(gif, &err);
    }
    GifRef(const GifRef&) = delete;
    GifRef& operator=(const GifRef&) = delete;
    const ColorMapObject* Map(int i) const {
        return gif->SavedImages[i].ImageDesc.ColorMap ? gif->SavedImages[i].ImageDesc.ColorMap
                                                      : gif->SColorMap;
    }

  private:
    void Slurp(GifFileType* opened) {
        int err = 0;
        gif = opened;
        if (gif && DGifSlurp(gif) != GIF_OK) {
            DGifCloseFile(gif, &err);
            gif = nullptr;
        }
    }
};

// Index of the screen pixel (x, y from the top) of our picture.
inline uint8_t IndexAt(const CxImage& img, int x, int yTop) {
    return img.GetPixelIndex(x, int32_t(img.GetHeight()) - 1 - yTop);
}

// Reference composition from giflib's frames with this library's disposal
// rule: the screen starts as the first frame's transparent index (else the
// background colour), 2 restores the disposed frame's rectangle to that
// start, 3 goes back to the screen before the frame. `start` is the pixel
// the screen starts with; `pixel` (frame, index) the one a frame draws.
template <typename Pixel, typename PixelOf>
std::vector<std::vector<Pixel>> ComposeScreens(GifRef& ref, Pixel start, PixelOf pixel) {
    const int w = ref.gif->SWidth, h = ref.gif->SHeight;
    std::vector<std::vector<Pixel>> out;
    std::vector<Pixel> screen(size_t(w) * h, start);
    std::vector<Pixel> previous = screen;
    int prevDisposal = 0;
    for (int i = 0; i < ref.gif->ImageCount; i++) {
        if (i > 0 && prevDisposal == 2) {
            const GifImageDesc& last = ref.gif->SavedImages[i - 1].ImageDesc;
            for (int y = last.Top; y < last.Top + last.Height; y++)
                std::fill_n(screen.begin() + y * w + last.Left, last.Width, start);
        }
        if (i > 0 && prevDisposal == 3) screen = previous;
        GraphicsControlBlock gcb;
        DGifSavedExtensionToGCB(ref.gif, i, &gcb);
        const SavedImage& f = ref.gif->SavedImages[i];
        for (int y = 0; y < f.ImageDesc.Height; y++)
            for (int x = 0; x < f.ImageDesc.Width; x++) {
                const uint8_t v = f.RasterBits[y * f.ImageDesc.Width + x];
                if (v != gcb.TransparentColor)
                    screen[size_t(f.ImageDesc.Top + y) * w + f.ImageDesc.Left + x] = pixel(i, v);
            }
        out.push_back(screen);
        prevDisposal = gcb.DisposalMode;
        if (prevDisposal == 0 || prevDisposal == 1) previous = screen;
    }
    return out;
}

// The index the screen starts with, and whether it is transparent.
inline uint8_t StartIndex(GifRef& ref, bool* transparent = nullptr) {
    GraphicsControlBlock gcb0;
    DGifSavedExtensionToGCB(ref.gif, 0, &gcb0);
    if (transparent) *transparent = gcb0.TransparentColor >= 0;
    return uint8_t(gcb0.TransparentColor >= 0 ? gcb0.TransparentColor : ref.gif->SBackGroundColor);
}

// The composed screens as palette indices.
inline std::vector<std::vector<uint8_t>> ComposeReference(GifRef& ref) {
    return ComposeScreens(ref, StartIndex(ref), [](int, uint8_t v) { return v; });
}

// The composed screens as a viewer sees them: each frame's pixels in the
// colours of its own table, the start in the first frame's colours, and
// transparent where the first frame's transparent index shows.
inline std::vector<RgbaPicture> ComposeReferenceRgba(GifRef& ref) {
    using Rgba = std::array<uint8_t, 4>;
    auto colour = [&ref](int frame, uint8_t v, uint8_t alpha) {
        const GifColorType c = ref.Map(frame)->Colors[v];
        return Rgba{c.Red, c.Green, c.Blue, alpha};
    };
    bool transparent = false;
    const uint8_t start = StartIndex(ref, &transparent);
    const auto screens =
        ComposeScreens(ref, colour(0, start, transparent ? 0 : 255),
                       [&colour](int frame, uint8_t v) { return colour(frame, v, 255); });
    std::vector<RgbaPicture> out;
    for (const std::vector<Rgba>& screen : screens) {
        RgbaPicture pic{uint32_t(ref.gif->SWidth), uint32_t(ref.gif->SHeight), {}};
        for (const Rgba& p : screen) pic.pixels.insert(pic.pixels.end(), p.begin(), p.end());
        out.push_back(std::move(pic));
    }
    return out;
}
