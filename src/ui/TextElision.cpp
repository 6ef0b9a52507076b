/*
 * Fits texts to pixel widths by measuring them with QFontMetrics and, only when they are too wide,
 * letting Qt's elidedText cut them. ElideBoundedLine first shortens the text at a character
 * boundary through CutAtCharacter, then marks the cut with WithEllipsis. ElideLines splits at line
 * feeds, drops the lines the box height cannot hold, and fits each kept line through ElideLine.
 * ElisionTip remembers whether it set the tooltip, so it clears only its own.
 */
#include "ui/TextElision.h"

#include <QFontMetrics>
#include <QStringList>
#include <QTextBoundaryFinder>
#include <QWidget>
#include <algorithm>

namespace tw {

namespace {

const QString kEllipsis = QStringLiteral(u"\u2026");

// `line` followed by "…", cut so that the whole fits in `width`.
QString WithEllipsis(const QString& line, const QFontMetrics& metrics, int width) {
    // The ellipsis is added before measuring, so a bounded text whose remaining part fits still
    // shows that it was cut; when it does not fit, Qt cuts the marked string from the right.
    const QString marked = line + kEllipsis;
    if (metrics.horizontalAdvance(marked) <= width) return marked;
    return metrics.elidedText(marked, Qt::ElideRight, std::max(0, width));
}

}  // namespace

ElidedText ElideLine(const QString& text, const QFont& font, int width, Qt::TextElideMode mode) {
    QString line = text;
    // Line feeds become blanks before measuring, so the width check sees the single line that is
    // drawn.
    line.replace(QLatin1Char('\n'), QLatin1Char(' '));
    const QFontMetrics metrics(font);
    if (metrics.horizontalAdvance(line) <= width) return {line, false};
    // Qt cuts between grapheme clusters.
    return {metrics.elidedText(line, mode, std::max(0, width)), true};
}

ElidedText ElideBoundedLine(const QString& text, qsizetype maxUnits, const QFont& font, int width,
                            Qt::TextElideMode mode) {
    const QString bounded = CutAtCharacter(text, maxUnits);
    // Equal sizes mean the bound cut nothing, so the plain path and its elision mode apply; a cut
    // text always ends in the ellipsis, whatever the mode.
    if (bounded.size() == text.size()) return ElideLine(text, font, width, mode);
    QString line = bounded;
    line.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return {WithEllipsis(line, QFontMetrics(font), width), true};
}

QString FirstCharacter(const QString& text) {
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    const qsizetype end = finder.toNextBoundary();
    // A negative boundary means there is none ahead, which happens for an empty text, so the
    // result is empty.
    return end < 0 ? QString() : text.left(end);
}

QString CutAtCharacter(const QString& text, qsizetype maxUnits) {
    if (text.size() <= maxUnits) return text;
    if (maxUnits <= 0) return QString();
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    finder.setPosition(maxUnits);
    // When maxUnits falls inside a character, the cut steps back to that character's start: for
    // "e" plus a combining acute accent plus "x" with maxUnits 1, position 1 is not a boundary, so
    // the cut is 0 and the result is empty.
    const qsizetype cut = finder.isAtBoundary() ? maxUnits : finder.toPreviousBoundary();
    return text.left(std::max<qsizetype>(0, cut));
}

ElidedText ElideLines(const QString& text, const QFont& font, QSize box) {
    const QFontMetrics metrics(font);
    QStringList lines = text.split(QLatin1Char('\n'));
    // Whole lines the height holds, never fewer than one; for example, height 40 with a line
    // height of 15 gives 2.
    const int fit = std::max(1, box.height() / std::max(1, metrics.height()));
    ElidedText result;
    if (lines.size() > fit) {
        lines = lines.mid(0, fit);
        // The ellipsis goes on the last kept line; the loop below may still cut that line to the
        // width.
        lines.last() = WithEllipsis(lines.last(), metrics, box.width());
        result.elided = true;
    }
    for (QString& line : lines) {
        const ElidedText fitted = ElideLine(line, font, box.width());
        line = fitted.shown;
        // The |= keeps the flag that was already set for dropped lines.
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
