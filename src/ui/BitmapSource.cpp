#include "ui/BitmapSource.h"

#include <QFile>

namespace tw {

QByteArray BitmapResourceBytes(UINT id) {
    QFile file(QStringLiteral(":/tw/bitmaps/%1.bmp").arg(id));
    if (!file.open(QIODevice::ReadOnly)) return {};
    return file.readAll();
}

QImage LoadBitmapResource(UINT id) {
    const QByteArray bytes = BitmapResourceBytes(id);
    if (bytes.isEmpty()) return {};
    QImage image;
    image.loadFromData(bytes, "BMP");
    return image.convertToFormat(QImage::Format_RGB32);
}

QImage LoadBitmapFile(const QString& path) {
    QImage image;
    if (!image.load(path, "BMP")) return {};
    return image.convertToFormat(QImage::Format_RGB32);
}

}  // namespace tw

namespace tw {

QImage LoadPngFile(const QString& path) {
    QImage image;
    if (!image.load(path, "PNG")) return {};
    return image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

QImage LoadPngResource(UINT id) {
    return LoadPngFile(QStringLiteral(":/tw/png/%1.png").arg(id));
}

QIcon LoadIconResource(UINT id) {
    const QString path = QStringLiteral(":/tw/icons/%1.png").arg(id);
    return QFile::exists(path) ? QIcon(path) : QIcon();
}

}  // namespace tw
