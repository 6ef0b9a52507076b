#include "ui/TextElision.h"

#include <QFontMetrics>
#include <QStringList>
#include <QWidget>
#include <algorithm>

namespace tw {

namespace {

const QString kEllipsis = QStringLiteral(u"\u2026");

// `line` followed by "…", cut so that the whole fits in `width`.
QString WithEllipsis(const QString& line, const QFontMetrics& metrics, int width) {
    const QString marked = line + kEllipsis;
    if (metrics.horizontalAdvance(marked) <= width) return marked;
    return metrics.elidedText(marked, Qt::ElideRight, std::max(0, width));
}

}  // namespace

ElidedText ElideLine(const QString& text, const QFont& font, int width) {
    QString line = text;
    line.replace(QLatin1Char('\n'), QLatin1Char(' '));
    const QFontMetrics metrics(font);
    if (metrics.horizontalAdvance(line) <= width) return {line, false};
    return {metrics.elidedText(line, Qt::ElideRight, std::max(0, width)), true};
}

ElidedText ElideLines(const QString& text, const QFont& font, QSize box) {
    const QFontMetrics metrics(font);
    QStringList lines = text.split(QLatin1Char('\n'));
    const int fit = std::max(1, box.height() / std::max(1, metrics.height()));
    ElidedText result;
    if (lines.size() > fit) {
        lines = lines.mid(0, fit);
        lines.last() = WithEllipsis(lines.last(), metrics, box.width());
        result.elided = true;
    }
    for (QString& line : lines) {
        const ElidedText fitted = ElideLine(line, font, box.width());
        line = fitted.shown;
        result.elided |= fitted.elided;
    }
    result.shown = lines.join(QLatin1Char('\n'));
    return result;
}

void ElisionTip::Update(QWidget* control, const QString& whole, bool cut) {
    if (cut) {
        control->setToolTip(whole);
        m_set = true;
    } else if (m_set) {
        control->setToolTip(QString());
        m_set = false;
    }
}

}  // namespace tw
