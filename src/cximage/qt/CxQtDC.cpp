// QPainter device context.
#include "cximage/qt/CxQtDC.h"

#include <QImage>
#include <QPaintDevice>
#include <QPixmap>
#include <QTransform>

// The whole painter state is saved, not only the clip. Without an active painter, nothing is saved
// and false is returned.
bool CxQtDC::SaveState() {
    if (!m_painter || !m_painter->isActive()) return false;
    m_painter->save();
    return true;
}

void CxQtDC::RestoreState() {
    if (m_painter && m_painter->isActive()) m_painter->restore();
}

// m_painter must not be null. With clipping on, the clip's bounds are rounded out to whole pixels.
// Otherwise, the device area is mapped back through the transform, so a painter translated by (10,
// 20) reports a box from (-10, -20). Without a device either, the box is {0, 0, 0, 0}.
RECT CxQtDC::GetClipBox() const {
    QRect r;
    if (m_painter->hasClipping()) {
        r = m_painter->clipBoundingRect().toAlignedRect();
    } else if (m_painter->device()) {
        r = QRect(0, 0, m_painter->device()->width(), m_painter->device()->height());
        // Logical coordinates of the device area when the painter is moved.
        r = m_painter->transform().inverted().mapRect(r);
    }
    return RECT{r.left(), r.top(), r.left() + r.width(), r.top() + r.height()};
}

// RECT right and bottom are exclusive, which matches QRect width and height. An existing clip is
// intersected; with no clip, the rectangle becomes the clip.
void CxQtDC::IntersectClip(const RECT& rect) {
    m_painter->setClipRect(
        QRect(rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top),
        m_painter->hasClipping() ? Qt::IntersectClip : Qt::ReplaceClip);
}

QImage CxQtDC::DibToImage(const BITMAPINFOHEADER& h, const RGBQUAD* palette, const uint8_t* bits) {
    if (!bits || h.biWidth <= 0 || h.biHeight <= 0) return QImage();
    const int w = h.biWidth, height = h.biHeight;
    const size_t stride = ((size_t(w) * h.biBitCount + 31) / 32) * 4;
    QImage out(w, height, QImage::Format_RGB32);
    for (int row = 0; row < height; row++) {
        // QImage rows run top down, so output row 0 reads the last DIB row.
        const uint8_t* src = bits + size_t(height - 1 - row) * stride;
        QRgb* dst = reinterpret_cast<QRgb*>(out.scanLine(row));
        for (int col = 0; col < w; col++) {
            if (h.biBitCount == 24) {
                // DIB triples are stored blue, green, red, while qRgb takes red first.
                dst[col] = qRgb(src[col * 3 + 2], src[col * 3 + 1], src[col * 3]);
                continue;
            }
            uint8_t index;
            if (h.biBitCount == 8)
                index = src[col];
            else if (h.biBitCount == 4)
                index = (src[col >> 1] >> ((col & 1) ? 0 : 4)) & 15;
            else
                index = (src[col >> 3] >> (7 - (col & 7))) & 1;
            // Any depth other than 24, 8 and 4 is read as 1 bit a pixel, and without a palette the
            // index is the grey level.
            const RGBQUAD c = palette ? palette[index] : RGBQUAD{index, index, index, 0};
            dst[col] = qRgb(c.rgbRed, c.rgbGreen, c.rgbBlue);
        }
    }
    return out;
}

void CxQtDC::SetDIBitsToDevice(int32_t x, int32_t y, const BITMAPINFOHEADER& header,
                               const RGBQUAD* palette, const uint8_t* bits) {
    const QImage image = DibToImage(header, palette, bits);
    // A DIB that converts to a null image draws nothing. The painter's transform applies to what
    // is drawn.
    if (!image.isNull()) m_painter->drawImage(QPoint(x, y), image);
}

bool CxQtDC::ReadPixels(int32_t x, int32_t y, int32_t w, int32_t h, uint8_t* bits,
                        uint32_t stride) const {
    QPaintDevice* device = m_painter->device();
    if (!device || !bits) return false;
    QImage surface;
    // Only a QImage or QPixmap device can be read, and a pixmap is converted to an image first.
    if (device->devType() == QInternal::Image) {
        surface = *static_cast<QImage*>(device);
    } else if (device->devType() == QInternal::Pixmap) {
        surface = static_cast<QPixmap*>(device)->toImage();
    } else {
        return false;
    }
    // Only the origin goes through the transform, and the rectangle is read unscaled from there.
    // Points off the surface read as white, and output rows are stored bottom up.
    const QPoint origin = m_painter->transform().map(QPoint(x, y));
    for (int row = 0; row < h; row++) {
        uint8_t* dst = bits + size_t(h - 1 - row) * stride;
        for (int col = 0; col < w; col++) {
            const QPoint p(origin.x() + col, origin.y() + row);
            const QRgb c = surface.valid(p) ? surface.pixel(p) : qRgb(255, 255, 255);
            dst[col * 3] = uint8_t(qBlue(c));
            dst[col * 3 + 1] = uint8_t(qGreen(c));
            dst[col * 3 + 2] = uint8_t(qRed(c));
        }
    }
    return true;
}

bool CxQtDC::BlendArgb(int32_t x, int32_t y, int32_t w, int32_t h, const uint32_t* argb) {
    if (!argb || w <= 0 || h <= 0) return false;
    // The QImage wraps the caller's pixels without copying, so argb must stay valid until
    // drawImage returns. Each row is w * 4 bytes of non-premultiplied ARGB, which Qt blends over
    // the device.
    const QImage image(reinterpret_cast<const uchar*>(argb), w, h, w * 4, QImage::Format_ARGB32);
    m_painter->drawImage(QPoint(x, y), image);
    return true;
}
