#include "ui/CMyListCtrl.h"

#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>

#include "ui/BitmapIds.h"
#include "ui/CImageOperation.h"
#include "ui/UiColor.h"
#include "ui/UiFont.h"

namespace {

const QString kListFace = QStringLiteral(u"微软雅黑");
constexpr COLORREF kHoverFill = RGB(230, 230, 230);
constexpr COLORREF kPlainFill = RGB(250, 250, 250);
constexpr COLORREF kListText = RGB(0, 160, 233);

// Row state while its columns are drawn one after another.
struct RowPaint {
    bool drawnHovered = false;
    bool drawnUnhovered = false;
};

// Fills the cell by the hover rule and returns whether it counts as hovered.
bool PaintCell(QPainter& painter, const QRect& cell, bool hovered, bool firstTextColumn,
               RowPaint& row) {
    if (hovered) {
        painter.fillRect(cell, tw::ToQColor(row.drawnUnhovered ? kPlainFill : kHoverFill));
        row.drawnHovered = true;
    } else {
        painter.fillRect(cell, tw::ToQColor(kPlainFill));
        if (firstTextColumn) row.drawnUnhovered = true;
    }
    return hovered;
}

// The cell texts keep this far from the column's right end too.
constexpr int kTextRightGap = 5;
// A cell's text is read up to this many UTF-16 units (each line of a
// passkey's text on its own), cut between characters.
constexpr qsizetype kCellTextMax = 255;
QString Bounded(const QString& text) {
    return tw::CutAtCharacter(text, kCellTextMax);
}
tw::ElidedText FitCellLine(const QString& line, const QFont& font, int width,
                           Qt::TextElideMode mode = Qt::ElideRight) {
    return tw::ElideBoundedLine(line, kCellTextMax, font, width, mode);
}
// The passkey lines: relying party above, user below.
const QString kPasskeyFace = QStringLiteral("Tahoma");
QFont RpFont() {
    return tw::MakePointFont(kPasskeyFace, 12);
}
QFont UserFont() {
    return tw::MakePointFont(kPasskeyFace, 10);
}
QFont MarkFont() {
    return tw::MakeFont(kListFace, 36, tw::FW_MEDIUM);
}

// The room a column leaves its text.
int TextRoom(int columnWidth) {
    return columnWidth - CMyListCtrl::kTextInset - kTextRightGap;
}

// Text at the top left of its rectangle (bottom alignment needs one line).
void DrawCellText(QPainter& painter, const QRect& rect, const QString& text, const QFont& font,
                  COLORREF color) {
    painter.setFont(font);
    painter.setPen(tw::ToQColor(color));
    painter.drawText(rect, Qt::AlignLeft | Qt::AlignTop, text);
}

}  // namespace

HoverList::HoverList(QWidget* parent, int trackedRows, int textColumns)
    : ReportList(parent), m_trackedRows(trackedRows), m_textColumns(textColumns) {}

void HoverList::mouseMoveEvent(QMouseEvent* event) {
    ReportList::mouseMoveEvent(event);
    TrackPoint(event->position().toPoint());
}

void HoverList::TrackPoint(const QPoint& point) {
    int textWidth = 0;
    for (int c = 0; c < m_textColumns; ++c) textWidth += GetColumnWidth(c);
    int hovered = HitTest(point);
    if (hovered >= m_trackedRows) hovered = -1;
    m_nOverMark = hovered >= 0 && GetItemRect(hovered).adjusted(textWidth, 0, 0, 0).contains(point);
    if (hovered != m_nOnColnum) {
        update();
        m_nOnColnum = hovered;
    }
}

void HoverList::PressAt(const QPoint& point) {
    ReportList::PressAt(point);
    TrackPoint(point);
    m_nSelectnum = GetSelectedItem();
}

bool HoverList::CellHasCursor(int row, const QRect& cell) const {
    return row < m_trackedRows && CursorInside() && cell.contains(CursorPos());
}

QRect HoverList::CellRect(const QRect& item, const QRect& previous, int column, int previousWidth) {
    if (column == 0) return item;
    const int left = previous.left() + previousWidth;
    const int right = previous.left() + previous.width() + left;
    return QRect(QPoint(left, item.top()), QPoint(std::max(left, right) - 1, item.bottom()));
}

CMyListCtrl::CMyListCtrl(QWidget* parent) : HoverList(parent, 30, 1) {}

QFont CMyListCtrl::NameFont() {
    return tw::MakeFont(kListFace, 19, tw::FW_NORMAL);
}

tw::ElidedText CMyListCtrl::NameCell(int row) const {
    return FitCellLine(GetItemText(row, 0), NameFont(), TextRoom(GetColumnWidth(0)));
}

QString CMyListCtrl::ShownText(int row, int column) const {
    return column == 0 ? NameCell(row).shown : Bounded(GetItemText(row, column));
}

QString CMyListCtrl::ItemToolTip(int row, int column) const {
    return column == 0 && NameCell(row).elided ? GetItemText(row, 0) : QString();
}

void CMyListCtrl::PlaceNameEdit(QLineEdit* edit, int row) const {
    const QRect cell = GetSubItemRect(row, 0);
    edit->setFrame(false);
    edit->setFont(NameFont());
    edit->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    edit->setGeometry(cell.left(), cell.top(), width() - cell.left(), cell.height());
    // A frameless edit keeps 2 pixels of its own before its text and centres
    // its line: made up to the row's inset, and the line raised to the row's.
    constexpr int kEditOwnMargin = 2;
    const int lineHeight = QFontMetrics(edit->font()).height();
    const int centredTop = (cell.height() - lineHeight + 1) / 2;
    edit->setTextMargins(kTextInset - kEditOwnMargin, 0, 0,
                         std::max(0, 2 * (centredTop - kRaisedTextTop)));
}

void CMyListCtrl::DrawItem(QPainter& painter, const DrawItemStruct& item) {
    RowPaint row;
    QRect cell;
    for (int c = 0; c < GetColumnCount(); ++c) {
        cell = CellRect(item.rcItem, cell, c, c > 0 ? GetColumnWidth(c - 1) : 0);
        const QString text = ShownText(item.itemId, c);
        const QFont font = c == 0 ? NameFont() : MarkFont();
        if (item.selected) m_nSelectnum = item.itemId;
        const bool hovered = CellHasCursor(item.itemId, cell) || row.drawnHovered ||
                             (item.selected && m_nSelectnum == item.itemId);
        PaintCell(painter, cell, hovered, c == 0, row);
        const bool raised = c == 0 || m_nRowHeight > 30;
        QRect textRect = cell;
        textRect.setLeft(cell.left() + kTextInset);
        textRect.setTop(raised ? cell.top() + kRaisedTextTop : cell.top() - 1);
        if (c == 0 || (row.drawnHovered && !row.drawnUnhovered))
            DrawCellText(painter, textRect, text, font, kListText);
    }
}

CMyListCtrl1::CMyListCtrl1(QWidget* parent) : HoverList(parent, 200, 2) {}

CMyListCtrl1::TextLines CMyListCtrl1::TextCell(int row) const {
    // Two lines split at the first line feed; without one, all is the
    // second. Each line is bounded on its own: a long relying party never
    // takes the user's line. A relying party is cut in the middle: the end
    // of its domain names the site, and two that differ only there (a
    // site's .com and .org) must not read the same.
    const QString text = GetItemText(row, 1);
    const qsizetype split = text.indexOf(QLatin1Char('\n'));
    const QString first = split < 0 ? QString() : text.left(split);
    const QString second = split < 0 ? text : text.mid(split + 1);
    const int room = TextRoom(GetColumnWidth(1));
    return {FitCellLine(first, RpFont(), room, Qt::ElideMiddle),
            FitCellLine(second, UserFont(), room)};
}

QString CMyListCtrl1::ShownText(int row, int column) const {
    if (column != 1) return Bounded(GetItemText(row, column));
    const TextLines lines = TextCell(row);
    return lines.first.shown + QLatin1Char('\n') + lines.second.shown;
}

QString CMyListCtrl1::ItemToolTip(int row, int) const {
    // Anywhere on a row whose text is cut (the delete mark too: it tells
    // which passkey it deletes), the whole of it.
    const TextLines lines = TextCell(row);
    return lines.first.elided || lines.second.elided ? GetItemText(row, 1) : QString();
}

void CMyListCtrl1::DrawItem(QPainter& painter, const DrawItemStruct& item) {
    RowPaint row;
    QRect cell;
    for (int c = 0; c < GetColumnCount(); ++c) {
        cell = CellRect(item.rcItem, cell, c, c > 0 ? GetColumnWidth(c - 1) : 0);
        const QString text = Bounded(GetItemText(item.itemId, c));
        const QFont font = c <= 1 ? CMyListCtrl::NameFont() : MarkFont();
        if (item.selected) m_nSelectnum = item.itemId;
        const bool hovered = CellHasCursor(item.itemId, cell) || row.drawnHovered ||
                             (item.selected && m_nSelectnum == item.itemId);
        PaintCell(painter, cell, hovered, c == 1, row);
        const bool raised = c == 1 || (c >= 2 && m_nRowHeight > 30);
        QRect textRect = cell;
        textRect.setLeft(cell.left() + CMyListCtrl::kTextInset);
        textRect.setTop(raised ? cell.top() + 3 : cell.top() - 4);

        if (c == 0) {
            const QRect iconBox(cell.left() + 5, cell.top() + 3, 40, 40);
            CImageOperation().DrawBitmapFitWidth(
                &painter, iconBox, row.drawnHovered ? bmp::kPasskeyHover : bmp::kPasskey);
        } else if (c == 1) {
            const TextLines lines = TextCell(item.itemId);
            DrawCellText(painter, textRect.adjusted(0, 0, 0, -22), lines.first.shown, RpFont(),
                         RGB(0, 0, 0));
            DrawCellText(painter, textRect.adjusted(0, 22, 0, 0), lines.second.shown, UserFont(),
                         RGB(60, 60, 60));
        } else if (row.drawnHovered && !row.drawnUnhovered) {
            DrawCellText(painter, textRect, text, font, kListText);
        }
    }
}
