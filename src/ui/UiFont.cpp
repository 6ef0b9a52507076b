#include "ui/UiFont.h"

#include <QFontMetrics>
#include <cmath>

#include "ui/FontRegistry.h"
#include "ui/FontSubstitutes.h"

namespace tw {

QFont MakeFont(const QString& face, int height, int weight, bool italic, bool underline) {
    // The Windows face names map to installed faces with their metrics.
    InstallFontSubstitutes();
    QFont font(face);
    font.setStyleHint(QFont::SansSerif);
    font.setWeight(static_cast<QFont::Weight>(weight <= 0 ? FW_NORMAL : weight));
    font.setItalic(italic);
    font.setUnderline(underline);
    if (height < 0) {
        font.setPixelSize(-height);
    } else if (height > 0) {
        // Largest character height whose line (cell) still fits the height:
        // the line the face has on Windows where it is known (a stand-in's
        // own line may be shorter or longer), else the installed face's.
        const FontSubstitute* known = FindFontSubstitute(face);
        auto cellOf = [&](int pixels) {
            if (known && known->cellAscent > 0)
                return int(std::lround(pixels * known->cellAscent) +
                           std::lround(pixels * known->cellDescent));
            font.setPixelSize(pixels);
            return QFontMetrics(font).height();
        };
        int pixels = height;
        while (pixels > 1 && cellOf(pixels) > height) --pixels;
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
