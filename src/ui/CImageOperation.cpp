/*
 * Loads pictures through the image library and draws them on a device wrapper around the QPainter.
 * Bitmap resources come by id; files are resolved against the image folder that the constructor
 * reads once. Each draw first works out its target rectangle. Bitmap draws report success once the
 * picture loads, whatever the drawing returns, while PNG draws return the library's own result.
 */
#include "ui/CImageOperation.h"

#include "cximage/CxImage.h"
#include "cximage/CxImageOperation.h"
#include "cximage/qt/CxQtDC.h"

namespace {

// QRect's right() is inclusive, RECT's right edge is not, so the edges are built from the width: a
// 10-wide rect at x 5 gives left 5, right 15.
RECT ToRect(const QRect& r) {
    return RECT{r.left(), r.top(), r.left() + r.width(), r.top() + r.height()};
}

// Every picture reaches the painter through the image library's drawing on
// the painter's device context; smoothing stands in for half-tone stretching.
bool DrawPicture(QPainter* dc, CxImage& picture, const QRect& target) {
    // A null or inactive painter, or an empty target, draws nothing and gives false.
    if (!dc || !dc->isActive() || target.isEmpty()) return false;
    CxQtDC device(dc);
    return picture.Draw(&device, ToRect(target), nullptr, true) != 0;
}

// Counts as loaded only when the resource load succeeds and the library also holds a valid
// picture.
bool LoadBitmap(CxImage& picture, UINT bitmapId) {
    return picture.LoadResource(bitmapId, "BITMAP", CXIMAGE_FORMAT_BMP) && picture.IsValid();
}

QSize SizeOf(const CxImage& picture) {
    return QSize(int(picture.GetWidth()), int(picture.GetHeight()));
}

}  // namespace

CImageOperation::CImageOperation() {
    BuildResFolder();
}

CImageOperation::~CImageOperation() = default;

void CImageOperation::BuildResFolder() {
    m_strResFolder = QString::fromStdString(CxImageFolder());
}

QString CImageOperation::PathOf(const QString& name, bool inImageFolder) const {
    return QString::fromStdString(
        CxImagePath(m_strResFolder.toStdString(), name.toStdString(), inImageFolder));
}

// A width of 0 or less returns an empty rect instead of dividing by zero. Example: rect 200 wide
// at x 10, bitmap 80 x 30: scale 2.5, result 200 x 75 at x 10. A rect 100 wide with a 400 x 300
// bitmap gives 100 x 75.
QRect CImageOperation::FitWidthRect(const QRect& rect, QSize bitmap) {
    if (bitmap.width() <= 0) return {};
    const double scale = static_cast<double>(rect.width()) / bitmap.width();
    const int width = static_cast<int>(bitmap.width() * scale);
    const int height = static_cast<int>(bitmap.height() * scale);
    return QRect(rect.left() + (rect.width() - width) / 2, rect.top(), width, height);
}

bool CImageOperation::DrawBitmapFitWidth(QPainter* dc, const QRect& rect, UINT bitmapId) {
    CxImage bitmap;
    if (!dc || !LoadBitmap(bitmap, bitmapId)) return false;
    // The drawing's own result is dropped; true only says the bitmap loaded.
    DrawPicture(dc, bitmap, FitWidthRect(rect, SizeOf(bitmap)));
    return true;
}

bool CImageOperation::DrawBitmapStretch(QPainter* dc, const QRect& rect, UINT bitmapId) {
    CxImage bitmap;
    if (!dc || !LoadBitmap(bitmap, bitmapId)) return false;
    DrawPicture(dc, bitmap, rect);
    return true;
}

bool CImageOperation::DrawBitmapFile(QPainter* dc, const QRect& rect, const QString& name,
                                     bool inImageFolder, bool fitWidth) {
    CxImage bitmap;
    if (!dc) return false;
    const QByteArray path = PathOf(name, inImageFolder).toUtf8();
    if (!bitmap.Load(path.constData(), CXIMAGE_FORMAT_BMP) || !bitmap.IsValid()) return false;
    const QSize size = SizeOf(bitmap);
    // Without fitting, the bitmap keeps its size, centred across and from the top. A bitmap wider
    // than the rect gets a negative offset: 300 wide in 200 starts 50 pixels left of it.
    const QRect target = fitWidth ? FitWidthRect(rect, size)
                                  : QRect(rect.left() + (rect.width() - size.width()) / 2,
                                          rect.top(), size.width(), size.height());
    DrawPicture(dc, bitmap, target);
    return true;
}

// Goes through RECT both ways so the placement follows the same library rule that DrawPng uses.
QRect CImageOperation::PngTargetRect(const QRect& rect, QSize image, bool fitWidth) {
    const RECT r = CxPngTargetRect(ToRect(rect), image.width(), image.height(), fitWidth);
    return QRect(r.left, r.top, r.right - r.left, r.bottom - r.top);
}

bool CImageOperation::DrawPng(QPainter* dc, const QRect& rect, const QString& name,
                              bool inImageFolder, bool fitWidth) {
    if (!dc || !dc->isActive()) return false;
    CxQtDC device(dc);
    const RECT target = ToRect(rect);
    return CxDrawPngFile(&device, &target, PathOf(name, inImageFolder).toStdString(), fitWidth);
}

bool CImageOperation::DrawPngResource(QPainter* dc, const QRect& rect, UINT resourceId) {
    if (!dc || !dc->isActive()) return false;
    CxQtDC device(dc);
    const RECT target = ToRect(rect);
    return CxDrawPngResource(&device, &target, resourceId);
}

bool CImageOperation::DrawImageFile(QPainter* dc, const QRect& rect, const QString& name,
                                    bool fitWidth, bool inImageFolder) {
    // The helpers take inImageFolder before fitWidth, so both calls swap the two flags relative to
    // this method's parameters.
    if (CxIsPngName(name.toStdString())) return DrawPng(dc, rect, name, inImageFolder, fitWidth);
    return DrawBitmapFile(dc, rect, name, inImageFolder, fitWidth);
}
