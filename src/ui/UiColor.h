// COLORREF (0x00BBGGRR) to and from Qt colours.
#pragma once
#include <QColor>

#include "platform/WinTypes.h"

namespace tw {

inline QColor ToQColor(COLORREF color) {
    return QColor(GetRValue(color), GetGValue(color), GetBValue(color));
}
inline COLORREF FromQColor(const QColor& color) {
    return RGB(color.red(), color.green(), color.blue());
}

}  // namespace tw
