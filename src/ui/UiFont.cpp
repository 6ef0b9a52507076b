#include "ui/UiFont.h"

#include <QFontMetrics>

#include "ui/FontRegistry.h"

namespace tw {

QFont MakeFont(const QString& face, int height, int weight, bool italic, bool underline) {
    QFont font(face);
    font.setStyleHint(QFont::SansSerif);
    font.setWeight(static_cast<QFont::Weight>(weight <= 0 ? FW_NORMAL : weight));
    font.setItalic(italic);
    font.setUnderline(underline);
    if (height < 0) {
        font.setPixelSize(-height);
    } else if (height > 0) {
        // Largest character height whose line (cell) still fits the height.
        int pixels = height;
        for (; pixels > 1; --pixels) {
            font.setPixelSize(pixels);
            if (QFontMetrics(font).height() <= height) break;
        }
        font.setPixelSize(pixels);
    }
    return font;
}

QFont MakePointFont(const QString& face, int points, int weight) {
    // Points on a 96-dpi screen, rounded like MulDiv.
    return MakeFont(face, -((points * 96 + 36) / 72), weight);
}

QString UiFaceName() {
    return FontRegistry::GetInstance(0)->GetFaceName();
}

}  // namespace tw
