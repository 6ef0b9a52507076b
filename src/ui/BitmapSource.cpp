// Every picture is decoded by the image library: resources from the registry
// the build embeds from res/, files straight from disk.
#include "ui/BitmapSource.h"

#include <QFile>
#include <QPixmap>
#include <cstdio>

#include "cximage/CxImage.h"
#include "cximage/CxResource.h"
#include "ui/PictureImage.h"

namespace tw {
namespace {

// Registry type of the program's icons (PNG files).
constexpr const char* kIconType = "ICON";

QImage FromResource(UINT id, const char* type, uint32_t format, PictureAlpha alpha) {
    CxImage picture;
    if (!picture.LoadResource(id, type, format)) return {};
    return PictureToImage(picture, alpha);
}

// Decodes only as `format`: a file of another kind gives a null image.
QImage FromFile(const QString& path, uint32_t format, PictureAlpha alpha) {
    if (path.isEmpty()) return {};
    FILE* file = std::fopen(QFile::encodeName(path).constData(), "rb");
    if (!file) return {};
    CxImage picture;
    const bool decoded = picture.Decode(file, format);
    std::fclose(file);
    return decoded ? PictureToImage(picture, alpha) : QImage();
}

QImage Premultiplied(const QImage& image) {
    return image.isNull() ? image : image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

}  // namespace

QByteArray BitmapResourceBytes(UINT id) {
    const CxResourceEntry* res = CxFindResource(id, "BITMAP");
    if (!res || !res->size) return {};
    return QByteArray(reinterpret_cast<const char*>(res->data), qsizetype(res->size));
}

QImage LoadBitmapResource(UINT id) {
    return FromResource(id, "BITMAP", CXIMAGE_FORMAT_BMP, PictureAlpha::Opaque);
}

QImage LoadBitmapFile(const QString& path) {
    return FromFile(path, CXIMAGE_FORMAT_BMP, PictureAlpha::Opaque);
}

QImage LoadPngFile(const QString& path) {
    return Premultiplied(FromFile(path, CXIMAGE_FORMAT_PNG, PictureAlpha::WithAlpha));
}

QImage LoadPngResource(UINT id) {
    return Premultiplied(FromResource(id, "PNG", CXIMAGE_FORMAT_PNG, PictureAlpha::WithAlpha));
}

QIcon LoadIconResource(UINT id) {
    const QImage image = FromResource(id, kIconType, CXIMAGE_FORMAT_PNG, PictureAlpha::WithAlpha);
    return image.isNull() ? QIcon() : QIcon(QPixmap::fromImage(image));
}

}  // namespace tw
