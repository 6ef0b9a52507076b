/*
 * Draws a label from its own copy of the text, font, colour and static style bits. Every setter
 * ends in Repaint, which first refreshes the elision tooltip and then schedules a paint.
 * ComputeLayout decides where the text and any icon or picture go. paintEvent paints the ground,
 * the picture and then the text through DrawText. ShownText and IsTextElided use the same layout
 * rectangle as drawing, so the tooltip appears exactly when the drawn text is cut.
 */
#include "ui/CXColorStatic.h"

#include <QMouseEvent>
#include <QPainter>
#include <QTextLayout>
#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "cximage/CxImageOperation.h"
#include "cximage/qt/CxQtDC.h"
#include "ui/FontRegistry.h"
#include "ui/TextElision.h"
#include "ui/UiColor.h"
#include "ui/UiFont.h"

namespace {

// The square of an icon shown alone, centred in the label whatever the label's size.
constexpr int kSystemIconSize = 32;

QFont WithFace(QFont font, const FontRegistry* registry) {
    // Only the first 31 characters of the registry's face are kept; with no registry the font is
    // returned unchanged.
    if (registry) font.setFamily(registry->GetFaceName().left(31));
    return font;
}

}  // namespace

CXColorStatic::CXColorStatic(QWidget* parent, const QString& templateText, UINT style)
    : QWidget(parent),
      m_crText(RGB(0, 0, 0)),
      m_strText(templateText),
      m_pFontRegistry(FontRegistry::GetInstance(0)),
      m_strTemplateText(templateText),
      m_style(style) {
    m_font = WithFace(font(), m_pFontRegistry);
}

void CXColorStatic::SetTextColor(COLORREF color) {
    m_crText = color;
    Repaint();
}

void CXColorStatic::SetFontSize(int size) {
    // A sized text starts from a blank description: only face and height.
    const QString face = m_pFontRegistry ? m_pFontRegistry->GetFaceName() : m_font.family();
    // SetFont reapplies the m_bBold weight, so a bold label stays bold at its new size.
    SetFont(tw::MakeFont(face, -size, tw::FW_NORMAL));
}

void CXColorStatic::SetBold(int bold) {
    // Order matters: SetBold rebuilds from font() and loses a size set by SetFontSize, while
    // SetFontSize after SetBold keeps both.
    m_bBold = bold;
    // Starts from the font the window itself carries (the dialog's), not
    // from the label's sized font.
    QFont rebuilt = font();
    rebuilt.setWeight(static_cast<QFont::Weight>(bold ? tw::FW_BOLD : tw::FW_NORMAL));
    m_font = rebuilt;
    Repaint();
}

void CXColorStatic::SetFont(const QFont& newFont) {
    m_font = newFont;
    // The weight always follows m_bBold, so a bold font passed in while m_bBold is 0 draws normal.
    m_font.setWeight(static_cast<QFont::Weight>(m_bBold ? tw::FW_BOLD : tw::FW_NORMAL));
    Repaint();
}

void CXColorStatic::SetFontFrom(const QFont& source) {
    SetFont(WithFace(source, m_pFontRegistry));
}

void CXColorStatic::ModifyStyle(UINT remove, UINT add, UINT) {
    // The third argument is ignored; the bits in `remove` are cleared before `add` is set.
    m_style = (m_style & ~remove) | add;
    Repaint();
}

void CXColorStatic::ModifyStyleEx(UINT remove, UINT add, UINT) {
    m_styleEx = (m_styleEx & ~remove) | add;
    Repaint();
}

void CXColorStatic::CentreVerticallyOn(const QRect& control) {
    // The height is at least one font line: a 10-pixel control with a 16-pixel font gives height
    // 16 and a top 3 pixels above the control's top.
    const int height = std::max(control.height(), QFontMetrics(m_font).height());
    const int top = control.top() + (control.height() - height) / 2;
    setGeometry(x(), top, width(), height);
    // SS_CENTERIMAGE makes DrawText show one line centred vertically, which is what this placement
    // expects.
    ModifyStyle(0, SS_CENTERIMAGE);
}

void CXColorStatic::SetWindowText(const QString& text) {
    m_strText = text;
    Repaint();
}

int CXColorStatic::GetWindowText(char16_t* buffer, int capacity) const {
    // A 5-character text needs a capacity of at least 6 for the terminator.
    if (!buffer || capacity <= m_strText.size()) return -1;
    std::copy_n(reinterpret_cast<const char16_t*>(m_strText.utf16()), m_strText.size(), buffer);
    buffer[m_strText.size()] = u'\0';
    return 0;
}

void CXColorStatic::Repaint() {
    // The tooltip state is refreshed even while hidden, so it is right when the label is shown.
    UpdateElision();
    if (isVisible()) update();
}

// A move or resize can change the text's place and so whether it is cut.
void CXColorStatic::moveEvent(QMoveEvent* event) {
    Repaint();
    QWidget::moveEvent(event);
}

void CXColorStatic::resizeEvent(QResizeEvent* event) {
    Repaint();
    QWidget::resizeEvent(event);
}

void CXColorStatic::mousePressEvent(QMouseEvent* event) {
    // A notifying static reports the click when the button goes down.
    if ((m_style & SS_NOTIFY) && event->button() == Qt::LeftButton) emit clicked();
    QWidget::mousePressEvent(event);
}

void CXColorStatic::mouseDoubleClickEvent(QMouseEvent* event) {
    // The second press of a double click is reported as such, not as a click.
    if ((m_style & SS_NOTIFY) && event->button() == Qt::LeftButton) emit doubleClicked();
    // The base handler would call mousePressEvent and emit clicked a second time, so it is not
    // called.
    event->accept();
}

// An image name with no icon, and either no text or no SS_CENTERIMAGE, gives an empty layout:
// nothing is drawn.
CXColorStatic::Layout CXColorStatic::ComputeLayout() const {
    Layout layout;
    const QRect client = rect();
    const bool hasPicture = !m_icon.isNull() || !m_strImageName.isEmpty();
    if (!hasPicture) {
        layout.text = client;
    } else if (!m_strText.isEmpty() && (m_style & SS_CENTERIMAGE)) {
        const QFontMetrics metrics(m_font);
        int textWidth = 0;
        for (const QString& line : m_strText.split(QLatin1Char('\n')))
            textWidth = std::max(textWidth, metrics.horizontalAdvance(line));
        // The picture is 5/4 of a font line, capped by the label's height: a 16-pixel line gives a
        // 20-pixel square.
        const int side = std::min(metrics.height() * 5 / 4, client.height());
        int pictureX = 2;
        int textLeft = side + 4;
        int textRight = client.right() + 1;
        if (m_style & SS_CENTER) {
            // Width 200, side 20, text 100: pictureX is (200 - 122) / 2 = 39, text from 61 to 161;
            // text too wide keeps the left layout.
            if (textWidth <= client.width() - side - 4) {
                pictureX = (client.width() - (side + 2 + textWidth)) / 2;
                textLeft = pictureX + side + 2;
                textRight = textLeft + textWidth;
            }
        } else if (m_style & SS_RIGHT) {
            // At width 200 the picture starts at 178 and the text spans 0 up to 174, leaving a
            // 4-pixel gap.
            pictureX = client.right() + 1 - side - 2;
            textLeft = 0;
            textRight = pictureX - 4;
        }
        layout.picture = true;
        layout.square = QRect(pictureX, (client.height() - side) / 2 + 2, side, side);
        // textRight is exclusive, so the rectangle's right edge is one less.
        layout.text = QRect(QPoint(textLeft, 0), QPoint(textRight - 1, client.bottom()));
    } else if (!m_icon.isNull()) {
        layout.centredIcon = true;
        layout.square =
            QRect((client.width() - kSystemIconSize) / 2, (client.height() - kSystemIconSize) / 2,
                  kSystemIconSize, kSystemIconSize);
    }
    return layout;
}

void CXColorStatic::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // What the parent painted under the label is already there: that is the
    // transparent look. An opaque label with a brush paints its own ground.
    if (!m_bTransparent && m_brush.style() != Qt::NoBrush) painter.fillRect(rect(), m_brush);

    const Layout layout = ComputeLayout();
    if (layout.picture) {
        if (!m_icon.isNull())
            m_icon.paint(&painter, layout.square);
        else
            DrawPicture(painter, layout.square);
        // Drawing a picture clears the SetTextOffset offsets before the text is drawn, so they do
        // not shift the text beside a picture.
        m_nOffsetX = m_nOffsetY = 0;
    } else if (layout.centredIcon) {
        m_icon.paint(&painter, layout.square);
    }

    if (!layout.text.isEmpty() && !m_strText.isEmpty())
        DrawText(painter, layout.text.translated(m_nOffsetX, m_nOffsetY));
}

void CXColorStatic::DrawPicture(QPainter& painter, const QRect& square) {
    // Any format the image library reads, from the image folder; a picture
    // that fits shows at its own size, a larger one is fitted into the square.
    CxQtDC device(&painter);
    const RECT target{square.left(), square.top(), square.left() + square.width(),
                      square.top() + square.height()};
    CxImageOperation().DrawImage(&device, &target, m_strImageName.toStdString(), 0);
}

namespace {

tw::ElidedText ElideFor(const QString& text, const QFont& font, UINT style, QSize box) {
    // Single-line labels cut one line to the width; others fit several lines into the box.
    if (style & SS_CENTERIMAGE) return tw::ElideLine(text, font, box.width());
    return tw::ElideLines(text, font, box);
}

}  // namespace

QString CXColorStatic::ShownText() const {
    if (!(m_style & SS_ENDELLIPSIS)) return m_strText;
    return ElideFor(m_strText, m_font, m_style, ComputeLayout().text.size()).shown;
}

bool CXColorStatic::IsTextElided() const {
    if (!(m_style & SS_ENDELLIPSIS) || m_strText.isEmpty()) return false;
    const QRect text = ComputeLayout().text;
    // An empty text rectangle, as with a centred icon, never counts as cut.
    return !text.isEmpty() && ElideFor(m_strText, m_font, m_style, text.size()).elided;
}

void CXColorStatic::UpdateElision() {
    m_elisionTip.Update(this, m_strText, IsTextElided());
}

void CXColorStatic::DrawText(QPainter& painter, const QRect& rect) {
    const bool singleLine = (m_style & SS_CENTERIMAGE) != 0;
    const bool elide = (m_style & SS_ENDELLIPSIS) != 0;
    const QString text = ShownText();
    QStringList paragraphs;
    if (singleLine) {
        QString line = text;
        // In single-line mode line feeds become spaces rather than breaking the line.
        line.replace(QLatin1Char('\n'), QLatin1Char(' '));
        paragraphs << line;
    } else {
        paragraphs = text.split(QLatin1Char('\n'));
    }

    struct Line {
        QTextLayout* layout;
        QTextLine line;
    };
    // Each QTextLine refers to its QTextLayout, so the layouts must outlive the drawing loop.
    std::vector<std::unique_ptr<QTextLayout>> layouts;
    std::vector<Line> lines;
    QTextOption option;
    // Elided text is already fitted to its place, so only plain multi-line text wraps.
    option.setWrapMode(singleLine || elide ? QTextOption::NoWrap : QTextOption::WordWrap);
    for (const QString& paragraph : paragraphs) {
        auto layout = std::make_unique<QTextLayout>(paragraph, m_font);
        layout->setTextOption(option);
        layout->beginLayout();
        for (;;) {
            QTextLine line = layout->createLine();
            if (!line.isValid()) break;
            if (!singleLine && !elide) line.setLineWidth(rect.width());
            lines.push_back({layout.get(), line});
        }
        layout->endLayout();
        layouts.push_back(std::move(layout));
    }

    const QFontMetrics metrics(m_font);
    const int lineHeight = metrics.height();
    int y = rect.top();
    // A rectangle 20 high with 16-pixel lines puts the line's top 2 pixels down.
    if (singleLine) y = rect.top() + (rect.height() - lineHeight) / 2;

    painter.save();
    painter.setClipRect(rect);
    painter.setPen(tw::ToQColor(m_crText));
    for (const Line& entry : lines) {
        const int width = static_cast<int>(std::ceil(entry.line.naturalTextWidth()));
        int x = rect.left();
        if (m_style & SS_CENTER)
            x = rect.left() + (rect.width() - width) / 2;
        else if (m_style & SS_RIGHT)
            x = rect.right() + 1 - width;
        // Text cells are painted opaque white, as the label always did,
        // unless the label sits over drawn outlines.
        if (m_bOpaqueTextCells) painter.fillRect(QRect(x, y, width, lineHeight), Qt::white);
        // Subtracting the line's own x cancels any offset the layout gave it, so the text starts
        // at the computed x.
        entry.line.draw(&painter, QPointF(x - entry.line.x(), y));
        y += lineHeight;
        // A line that only partly fits is still drawn and clipped; drawing stops once the next
        // line would start below the rectangle.
        if (y > rect.bottom()) break;
    }
    painter.restore();
}
