/*
 * Draws the combo box and its popup items. The constructor installs an item delegate on the view
 * and works out the button and item rectangles, which resizeEvent keeps current and paintEvent
 * uses. A box without an edit field paints its current text centred in the item rectangle. A box
 * with one leaves that area to its line edit, which resizeEvent places there.
 */
#include "ui/CMyComboBoxExt.h"

#include <QAbstractItemView>
#include <QLineEdit>
#include <QPainter>
#include <QStyledItemDelegate>

#include "ui/UiColor.h"
#include "ui/UiFont.h"

namespace {

constexpr COLORREF kItemText = RGB(150, 150, 150);
constexpr COLORREF kSelectedItem = RGB(240, 240, 240);
constexpr COLORREF kChevron = RGB(86, 86, 86);

// Draws the items of the drop-down list.
class ComboItemDelegate : public QStyledItemDelegate {
  public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // Replaces the style's drawing entirely: the row is filled white, or light grey when selected,
    // and the display text is centred in grey. Hover and focus get no look of their own.
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        if (!index.isValid()) return;
        const bool selected = option.state & QStyle::State_Selected;
        painter->save();
        painter->fillRect(option.rect, selected ? tw::ToQColor(kSelectedItem) : QColor(Qt::white));
        painter->setPen(tw::ToQColor(kItemText));
        painter->setFont(option.font);
        painter->drawText(option.rect, Qt::AlignCenter | Qt::TextSingleLine,
                          index.data(Qt::DisplayRole).toString());
        painter->restore();
    }
};

}  // namespace

CMyComboBoxExt::CMyComboBoxExt(QWidget* parent, bool withEdit) : QComboBox(parent) {
    setEditable(withEdit);
    // Parenting the delegate to the view ties its lifetime to the view.
    view()->setItemDelegate(new ComboItemDelegate(view()));
    // Must follow setEditable, because the list-only flag is read from it.
    PreSubclassWindow();
}

void CMyComboBoxExt::PreSubclassWindow() {
    m_bListOnly = isEditable() ? 0 : 1;
    m_font = tw::MakeFont(QStringLiteral("Tahoma"), 16, tw::FW_NORMAL);
    // A null event lays out the rectangles before any real resize arrives; the base handler is
    // skipped for null.
    resizeEvent(nullptr);
}

void CMyComboBoxExt::resizeEvent(QResizeEvent* event) {
    if (event) QComboBox::resizeEvent(event);
    // The box's parts as the system lays them out: a drop button inside the
    // 2-pixel border on the right, the item area left of it.
    const int w = width(), h = height();
    // Example: a 120 x 24 box gives a button at (101, 2) of 17 x 20 and an item area at (3, 3) of
    // 98 x 18. The clamps keep the sizes non-negative in tiny boxes.
    m_rcButton = QRect(w - 2 - kButtonWidth, 2, kButtonWidth, std::max(0, h - 4));
    m_rcItem = QRect(3, 3, std::max(0, m_rcButton.left() - 3), std::max(0, h - 6));
    if (QLineEdit* edit = lineEdit()) {
        edit->setGeometry(m_rcItem);
        edit->setFrame(false);
    }
}

int CMyComboBoxExt::CompareItem(const QString& first, const QString& second) {
    // Word order as the system compares strings: letters alike whatever
    // their case, then a lower-case letter before its capital.
    int result = first.compare(second, Qt::CaseInsensitive);
    // Strings equal apart from case take the negated case-sensitive result, so "abc" sorts before
    // "ABC".
    if (result == 0) result = -first.compare(second, Qt::CaseSensitive);
    return result < 0 ? -1 : (result > 0 ? 1 : 0);
}

int CMyComboBoxExt::AddString(const QString& text) {
    int index = count();
    if (m_bSorted) {
        index = 0;
        while (index < count() && CompareItem(itemText(index), text) <= 0) ++index;
    }
    insertItem(index, text);
    return index;
}

QVector<QPoint> CMyComboBoxExt::ChevronPixels(const QRect& button) {
    QVector<QPoint> pixels;
    const int L = button.left(), T = button.top(), W = button.width(), H = button.height();
    // Example: a 17 x 20 button at (101, 2) gives margin 3 and centre 109. The down stroke covers
    // x 105 to 108 at y 10 to 13, then the up stroke covers x 109 to 114 from y 14 up to 9, one
    // pixel per column.
    const int margin = (W - 8) / 2 - 1;
    const int centre = L + W / 2;
    int x = L + margin + 1;
    int y = T + (H - 4) / 2;
    for (; x <= centre - 1; ++x, ++y) pixels.append(QPoint(x, y));
    for (; x <= L + W - margin - 1; ++x, --y) pixels.append(QPoint(x, y));
    return pixels;
}

void CMyComboBoxExt::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QColor text = isEnabled() ? tw::ToQColor(kItemText) : QColor(Qt::white);
    const QColor frame = Qt::white;
    const QRect client = rect();

    if (m_bListOnly) {
        painter.fillRect(client, Qt::white);
    } else {
        // Only what lies outside the edit's area: the edit draws itself.
        painter.setClipRegion(QRegion(client).xored(QRegion(m_rcItem)));
        painter.fillRect(client, Qt::white);
        painter.setClipping(false);
    }
    painter.setPen(frame);
    painter.setBrush(Qt::NoBrush);
    // A 1-pixel pen draws one pixel past the rect's right and bottom edges, so the rect is shrunk
    // by one to keep the frame inside the widget.
    painter.drawRect(client.adjusted(0, 0, -1, -1));

    // The text is painted for a list-only box, and also for a disabled box with an edit field.
    if (m_bListOnly || !isEnabled()) {
        painter.setFont(m_font);
        painter.setPen(text);
        painter.drawText(m_rcItem, Qt::AlignCenter | Qt::TextSingleLine, currentText());
    }

    // Each chevron point is filled as a single pixel, so antialiasing and pen width cannot change
    // its shape.
    for (const QPoint& pixel : ChevronPixels(m_rcButton))
        painter.fillRect(QRect(pixel, QSize(1, 1)), tw::ToQColor(kChevron));
}
