// Where bitmaps come from: the program's bitmap resources (by id, embedded
// from res/ at build time) and bitmap files. Every load in the interface goes
// through these functions, and all of them decode through the image library.
#pragma once
#include <QIcon>
#include <QImage>
#include <QString>

#include "platform/WinTypes.h"

namespace tw {

// The bitmap resource `id`; a null image when there is none.
QImage LoadBitmapResource(UINT id);
// A bitmap (BMP) file; a null image when it does not load.
QImage LoadBitmapFile(const QString& path);
// A PNG file; a null image when it does not load.
QImage LoadPngFile(const QString& path);
// The PNG resource `id`; a null image when there is none.
QImage LoadPngResource(UINT id);
// The icon resource `id` (the program's icon is 128); null when there is none.
QIcon LoadIconResource(UINT id);
// The raw bytes of bitmap resource `id` (empty when there is none).
QByteArray BitmapResourceBytes(UINT id);

}  // namespace tw
