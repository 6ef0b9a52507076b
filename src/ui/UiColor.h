// COLORREF (0x00BBGGRR) to and from Qt colours.
#pragma once
#include <QColor>

#include "platform/WinTypes.h"

namespace tw {

// The kit's frame colour: the edge around its skinned windows, a grey that
// reads as a line against the white skin on both sides of it.
constexpr COLORREF kFrameColor = RGB(180, 180, 180);

inline QColor ToQColor(COLORREF color) {
    return QColor(GetRValue(color), GetGValue(color), GetBValue(color));
}
inline COLORREF FromQColor(const QColor& color) {
    return RGB(color.red(), color.green(), color.blue());
}

}  // namespace tw
