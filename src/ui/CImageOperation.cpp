#include "ui/CImageOperation.h"

#include <QFileInfo>
#include <QImage>

#include "runtime/KaLog.h"
#include "runtime/KaSystem.h"
#include "runtime/KaWinError.h"
#include "ui/BitmapSource.h"

namespace {

// The system's code for data that is there but unusable.
constexpr uint32_t kErrorInvalidData = 13;

void DrawScaled(QPainter* dc, const QRect& target, const QImage& image) {
    dc->save();
    // The smooth filter stands in for half-tone stretching.
    dc->setRenderHint(QPainter::SmoothPixmapTransform, true);
    dc->setCompositionMode(QPainter::CompositionMode_Source);
    dc->drawImage(target, image);
    dc->restore();
}

// Pictures with alpha are blended over what is there.
void DrawSmooth(QPainter* dc, const QRect& target, const QImage& image) {
    dc->save();
    dc->setRenderHint(QPainter::SmoothPixmapTransform, true);
    dc->drawImage(target, image);
    dc->restore();
}

}  // namespace

CImageOperation::CImageOperation() {
    BuildResFolder();
}

CImageOperation::~CImageOperation() = default;

void CImageOperation::BuildResFolder() {
    char dir[4096] = {};
    if (KaGetModuleDir(dir, sizeof(dir)) != 0) dir[0] = '\0';
    m_strResFolder = QString::fromUtf8(dir) + QStringLiteral("Res");
}

QString CImageOperation::PathOf(const QString& name, bool inImageFolder) const {
    return inImageFolder ? m_strResFolder + QLatin1Char('/') + name : name;
}

QRect CImageOperation::FitWidthRect(const QRect& rect, QSize bitmap) {
    if (bitmap.width() <= 0) return {};
    const double scale = static_cast<double>(rect.width()) / bitmap.width();
    const int width = static_cast<int>(bitmap.width() * scale);
    const int height = static_cast<int>(bitmap.height() * scale);
    return QRect(rect.left() + (rect.width() - width) / 2, rect.top(), width, height);
}

bool CImageOperation::DrawBitmapFitWidth(QPainter* dc, const QRect& rect, UINT bitmapId) {
    const QImage bitmap = tw::LoadBitmapResource(bitmapId);
    if (bitmap.isNull() || !dc) return false;
    DrawScaled(dc, FitWidthRect(rect, bitmap.size()), bitmap);
    return true;
}

bool CImageOperation::DrawBitmapStretch(QPainter* dc, const QRect& rect, UINT bitmapId) {
    const QImage bitmap = tw::LoadBitmapResource(bitmapId);
    if (bitmap.isNull() || !dc) return false;
    DrawScaled(dc, rect, bitmap);
    return true;
}

bool CImageOperation::DrawBitmapFile(QPainter* dc, const QRect& rect, const QString& name,
                                     bool inImageFolder, bool fitWidth) {
    const QImage bitmap = tw::LoadBitmapFile(PathOf(name, inImageFolder));
    if (bitmap.isNull() || !dc) return false;
    const QRect target = fitWidth ? FitWidthRect(rect, bitmap.size())
                                  : QRect(rect.left() + (rect.width() - bitmap.width()) / 2,
                                          rect.top(), bitmap.width(), bitmap.height());
    DrawScaled(dc, target, bitmap);
    return true;
}

QRect CImageOperation::PngTargetRect(const QRect& rect, QSize image, bool fitWidth) {
    const int w = image.width(), h = image.height();
    const int W = rect.width(), H = rect.height();
    if (w <= 0 || h <= 0) return {};
    if (w <= W && h <= H) {
        const double scale = fitWidth ? static_cast<double>(W) / w : 1.0;
        return QRect(rect.left() + (W - static_cast<int>(w * scale)) / 2, rect.top(),
                     static_cast<int>(w * scale + 0.5), static_cast<int>(h * scale + 0.5));
    }
    const double ratio = static_cast<double>(w) / h;
    if (H > 0 && ratio <= static_cast<double>(W) / H) {
        const int width = static_cast<int>(ratio * H);
        return QRect(rect.left() + (W - width) / 2, rect.top(), width, H);
    }
    return QRect(rect.left(), rect.top(), W, static_cast<int>(W / ratio));
}

bool CImageOperation::DrawPng(QPainter* dc, const QRect& rect, const QString& name,
                              bool inImageFolder, bool fitWidth) {
    const QString path = PathOf(name, inImageFolder);
    const QImage picture = tw::LoadPngFile(path);
    if (picture.isNull()) {
        const uint32_t lastError =
            QFileInfo::exists(path) ? kErrorInvalidData : KA_ERROR_FILE_NOT_FOUND;
        LogPrintf(LOG_LEVEL_FAILURE, "Image", 274,
                  "CImageOperation::DrawPng()->Failed to call CxImage::Load, image name: %s, last "
                  "error: %d!",
                  path.toUtf8().constData(), static_cast<int>(lastError));
        return false;
    }
    if (!dc) return false;
    DrawSmooth(dc, PngTargetRect(rect, picture.size(), fitWidth), picture);
    return true;
}

bool CImageOperation::DrawPngResource(QPainter* dc, const QRect& rect, UINT resourceId) {
    const QImage picture = tw::LoadPngResource(resourceId);
    if (picture.isNull() || !dc) return false;
    DrawSmooth(dc, rect, picture);
    return true;
}

bool CImageOperation::DrawImageFile(QPainter* dc, const QRect& rect, const QString& name,
                                    bool fitWidth, bool inImageFolder) {
    if (name.right(3).toUpper() == QStringLiteral("PNG"))
        return DrawPng(dc, rect, name, inImageFolder, fitWidth);
    return DrawBitmapFile(dc, rect, name, inImageFolder, fitWidth);
}
