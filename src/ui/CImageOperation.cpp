#include "ui/CImageOperation.h"

#include <QFileInfo>
#include <QImage>

#include "runtime/KaSystem.h"
#include "ui/BitmapSource.h"

namespace {

void DrawScaled(QPainter* dc, const QRect& target, const QImage& image) {
    dc->save();
    // The smooth filter stands in for half-tone stretching.
    dc->setRenderHint(QPainter::SmoothPixmapTransform, true);
    dc->setCompositionMode(QPainter::CompositionMode_Source);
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

bool CImageOperation::DrawImageFile(QPainter* dc, const QRect& rect, const QString& name,
                                    bool inImageFolder, bool fitWidth) {
    if (name.right(3).toUpper() != QStringLiteral("PNG"))
        return DrawBitmapFile(dc, rect, name, inImageFolder, fitWidth);
    QImage picture;
    if (!dc || !picture.load(PathOf(name, inImageFolder), "PNG")) return false;
    const QRect target = fitWidth ? FitWidthRect(rect, picture.size())
                                  : QRect(rect.left() + (rect.width() - picture.width()) / 2,
                                          rect.top(), picture.width(), picture.height());
    dc->save();
    dc->setRenderHint(QPainter::SmoothPixmapTransform, true);
    dc->drawImage(target, picture);
    dc->restore();
    return true;
}
