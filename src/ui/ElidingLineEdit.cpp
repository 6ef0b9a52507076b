#include "ui/ElidingLineEdit.h"

#include <QFocusEvent>
#include <QLinearGradient>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QTextLayout>
#include <algorithm>
#include <cmath>

#include "ui/TextElision.h"

namespace {

// A line edit keeps this many pixels between its contents' edges and its
// text, across and (for a top-aligned line) down.
constexpr int kHorizontalMargin = 2;
// How wide the fade at an edge with more text beyond it is.
constexpr int kFadeWidth = 16;
// The last pixels of the line, at that edge, show the ground alone.
constexpr int kSolidWidth = 3;

}  // namespace

ElidingLineEdit::ElidingLineEdit(QWidget* parent) : QLineEdit(parent) {
    setReadOnly(true);
    connect(this, &QLineEdit::textChanged, this, [this] { UpdateToolTip(); });
}

QRect ElidingLineEdit::ContentsRect() const {
    QStyleOptionFrame panel;
    initStyleOption(&panel);
    return style()
        ->subElementRect(QStyle::SE_LineEditContents, &panel, this)
        .marginsRemoved(textMargins());
}

QRect ElidingLineEdit::LineRect() const {
    // One line as high as the text needs, centred as the edit centres it.
    const QRect contents = ContentsRect();
    const QFontMetrics metrics = fontMetrics();
    const int height = std::max(metrics.boundingRect(text()).height(), metrics.height());
    const int top = contents.y() + (contents.height() - height + 1) / 2;
    return QRect(contents.x() + kHorizontalMargin, top, contents.width() - 2 * kHorizontalMargin,
                 height);
}

qreal ElidingLineEdit::TextWidth() const {
    return QFontMetricsF(font()).horizontalAdvance(text());
}

void ElidingLineEdit::SetElideMode(Qt::TextElideMode mode) {
    m_elideMode = mode;
    update();
}

QString ElidingLineEdit::ShownText() const {
    return tw::ElideLine(text(), font(), LineRect().width(), m_elideMode).shown;
}

bool ElidingLineEdit::IsTextElided() const {
    return tw::ElideLine(text(), font(), LineRect().width(), m_elideMode).elided;
}

qreal ElidingLineEdit::ScrolledBy() const {
    // The edit keeps its cursor in view: where it draws the cursor, against
    // where the cursor stands in the text, is how far it has scrolled.
    QTextLayout layout(text(), font());
    layout.beginLayout();
    const QTextLine line = layout.createLine();
    layout.endLayout();
    const qreal inText = line.isValid() ? line.cursorToX(cursorPosition()) : 0;
    // The cursor's rectangle starts 5 pixels before the cursor itself.
    const qreal shown = cursorRect().x() + 5 - LineRect().x();
    return std::max<qreal>(0, std::round(inText) - shown);
}

bool ElidingLineEdit::MoreOnTheLeft() const {
    return hasFocus() && ScrolledBy() >= 1;
}

bool ElidingLineEdit::MoreOnTheRight() const {
    return hasFocus() && TextWidth() - ScrolledBy() > LineRect().width();
}

void ElidingLineEdit::paintEvent(QPaintEvent* event) {
    if (!hasFocus() && IsTextElided()) {
        QPainter painter(this);
        DrawElided(painter);
        return;
    }
    QLineEdit::paintEvent(event);
    if (hasFocus() && TextWidth() > LineRect().width()) {
        QPainter painter(this);
        DrawFades(painter);
    }
}

void ElidingLineEdit::DrawElided(QPainter& painter) {
    // The edit's own ground, then the shortened text where the edit would
    // put the whole one (its start stays exactly where it was).
    QStyleOptionFrame panel;
    initStyleOption(&panel);
    style()->drawPrimitive(QStyle::PE_PanelLineEdit, &panel, &painter, this);
    painter.setClipRect(ContentsRect());
    painter.setPen(
        palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::Text));
    QTextLayout layout(ShownText(), font());
    layout.beginLayout();
    layout.createLine();
    layout.endLayout();
    layout.draw(&painter, LineRect().topLeft());
}

void ElidingLineEdit::DrawFades(QPainter& painter) {
    const QRect line = LineRect();
    const QRect contents = ContentsRect();
    const QColor ground = palette().color(QPalette::Base);
    QColor clear = ground;
    clear.setAlpha(0);
    // From clear, `kFadeWidth` pixels inside the line, to the ground a few
    // pixels before the line's edge, and the ground from there on.
    const auto fade = [&](int inner, int solid, int edge) {
        QLinearGradient gradient(inner, 0, solid, 0);
        gradient.setColorAt(0, clear);
        gradient.setColorAt(1, ground);
        const int left = std::min(inner, edge);
        painter.fillRect(QRect(left, contents.top(), std::abs(edge - inner) + 1, contents.height()),
                         gradient);
    };
    if (MoreOnTheLeft()) fade(line.left() + kFadeWidth, line.left() + kSolidWidth, contents.left());
    if (MoreOnTheRight())
        fade(line.right() - kFadeWidth, line.right() - kSolidWidth, contents.right());
}

void ElidingLineEdit::UpdateToolTip() {
    m_elisionTip.Update(this, text(), TextWidth() > LineRect().width());
}

void ElidingLineEdit::resizeEvent(QResizeEvent* event) {
    QLineEdit::resizeEvent(event);
    UpdateToolTip();
}

void ElidingLineEdit::changeEvent(QEvent* event) {
    QLineEdit::changeEvent(event);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)
        UpdateToolTip();
}

void ElidingLineEdit::focusInEvent(QFocusEvent* event) {
    QLineEdit::focusInEvent(event);
    update();
}

void ElidingLineEdit::focusOutEvent(QFocusEvent* event) {
    QLineEdit::focusOutEvent(event);
    // Back to the start, so the shortened text stands where the whole one did.
    if (event->reason() != Qt::PopupFocusReason) {
        deselect();
        setCursorPosition(0);
    }
    update();
}
