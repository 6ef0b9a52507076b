// The drawing surface images are painted on: a small stand-in for the
// Windows device context, with an in-memory implementation here and a
// QPainter one in the Qt target.
#pragma once
#include <cstdint>
#include <vector>

#include "cximage/CxWinTypes.h"

class CxDeviceContext {
  public:
    virtual ~CxDeviceContext() = default;
    // Saves clip and state; false means the surface cannot be drawn on.
    virtual bool SaveState() = 0;
    virtual void RestoreState() = 0;
    // The visible area in device coordinates (right and bottom exclusive).
    virtual RECT GetClipBox() const = 0;
    virtual void IntersectClip(const RECT& rect) = 0;
    // Paints a packed DIB (bottom-up rows, 1/4/8 bits with palette or 24
    // bits BGR) with its top-left corner at (x, y), clipped.
    virtual void SetDIBitsToDevice(int32_t x, int32_t y, const BITMAPINFOHEADER& header,
                                   const RGBQUAD* palette, const uint8_t* bits) = 0;
    // Copies what the surface shows in the w x h box at (x, y) into a 24-bit
    // bottom-up buffer with the given row stride. False when the surface
    // cannot be read back.
    virtual bool ReadPixels(int32_t x, int32_t y, int32_t w, int32_t h, uint8_t* bits,
                            uint32_t stride) const = 0;
    // For surfaces that cannot be read back: composes w x h pixels of
    // straight (not premultiplied) alpha, one 0xAARRGGBB word each, top row
    // first, over what the surface shows. False when not offered.
    virtual bool BlendArgb(int32_t x, int32_t y, int32_t w, int32_t h, const uint32_t* argb) {
        return false;
    }
};

// A 24-bit surface in memory, for tests and off-screen composition.
class CxMemoryDC : public CxDeviceContext {
  public:
    CxMemoryDC(int32_t width, int32_t height, RGBQUAD fill = RGBQUAD{255, 255, 255, 0});

    bool SaveState() override;
    void RestoreState() override;
    RECT GetClipBox() const override { return m_clip; }
    void IntersectClip(const RECT& rect) override;
    void SetDIBitsToDevice(int32_t x, int32_t y, const BITMAPINFOHEADER& header,
                           const RGBQUAD* palette, const uint8_t* bits) override;
    bool ReadPixels(int32_t x, int32_t y, int32_t w, int32_t h, uint8_t* bits,
                    uint32_t stride) const override;

    RGBQUAD GetPixel(int32_t x, int32_t y) const;  // y from the top
    void SetPixel(int32_t x, int32_t y, RGBQUAD c);
    int32_t Width() const { return m_width; }
    int32_t Height() const { return m_height; }
    int DibCalls() const { return m_dibCalls; }
    int ReadCalls() const { return m_readCalls; }
    void FailSave(bool fail) { m_failSave = fail; }

  private:
    int32_t m_width;
    int32_t m_height;
    std::vector<uint8_t> m_pixels;  // BGR, top row first
    RECT m_clip;
    std::vector<RECT> m_saved;
    int m_dibCalls = 0;
    mutable int m_readCalls = 0;
    bool m_failSave = false;
};
