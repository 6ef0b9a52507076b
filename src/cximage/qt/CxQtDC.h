// The device context over a QPainter: what the program draws pictures with.
#pragma once
#include <QPainter>
#include <QRegion>
#include <vector>

#include "cximage/CxDeviceContext.h"

class CxQtDC : public CxDeviceContext {
  public:
    explicit CxQtDC(QPainter* painter) : m_painter(painter) {}

    bool SaveState() override;
    void RestoreState() override;
    RECT GetClipBox() const override;
    void IntersectClip(const RECT& rect) override;
    void SetDIBitsToDevice(int32_t x, int32_t y, const BITMAPINFOHEADER& header,
                           const RGBQUAD* palette, const uint8_t* bits) override;
    // Reads back from a QImage or QPixmap surface; a widget cannot be read.
    bool ReadPixels(int32_t x, int32_t y, int32_t w, int32_t h, uint8_t* bits,
                    uint32_t stride) const override;
    // Widgets: Qt composes the pixels over what is already painted.
    bool BlendArgb(int32_t x, int32_t y, int32_t w, int32_t h, const uint32_t* argb) override;

    // The packed DIB as a QImage (a deep copy), for callers that keep it.
    static QImage DibToImage(const BITMAPINFOHEADER& header, const RGBQUAD* palette,
                             const uint8_t* bits);

  private:
    QPainter* m_painter;
};
