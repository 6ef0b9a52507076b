// The image library's decoded picture as a QImage, for everything the
// interface draws.
#pragma once
#include <QImage>

class CxImage;

namespace tw {

// Opaque (Format_RGB32): the picture's colours only, as bitmaps are drawn.
// WithAlpha (Format_ARGB32): also its transparency, from the alpha plane,
// the palette's alpha or the transparent index or colour.
enum class PictureAlpha { Opaque, WithAlpha };

// A null image when the picture is empty or the copy cannot be allocated.
QImage PictureToImage(const CxImage& picture, PictureAlpha alpha);

}  // namespace tw
