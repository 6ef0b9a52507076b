#include "ui/CMyListCtrl.h"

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

void CMyListCtrl::DrawItem(QPainter& painter, const DrawItemStruct& item) {
    RowPaint row;
    QRect cell;
    for (int c = 0; c < GetColumnCount(); ++c) {
        cell = CellRect(item.rcItem, cell, c, c > 0 ? GetColumnWidth(c - 1) : 0);
        const QString text = GetItemText(item.itemId, c).left(255);
        const QFont font = c == 0 ? tw::MakeFont(kListFace, 19, tw::FW_NORMAL)
                                  : tw::MakeFont(kListFace, 36, tw::FW_MEDIUM);
        if (item.selected) m_nSelectnum = item.itemId;
        const bool hovered = CellHasCursor(item.itemId, cell) || row.drawnHovered ||
                             (item.selected && m_nSelectnum == item.itemId);
        PaintCell(painter, cell, hovered, c == 0, row);
        const bool raised = c == 0 || m_nRowHeight > 30;
        QRect textRect = cell;
        textRect.setLeft(cell.left() + 5);
        textRect.setTop(raised ? cell.top() + 3 : cell.top() - 1);
        if (c == 0 || (row.drawnHovered && !row.drawnUnhovered))
            DrawCellText(painter, textRect, text, font, kListText);
    }
}

CMyListCtrl1::CMyListCtrl1(QWidget* parent) : HoverList(parent, 200, 2) {}

void CMyListCtrl1::DrawItem(QPainter& painter, const DrawItemStruct& item) {
    RowPaint row;
    QRect cell;
    for (int c = 0; c < GetColumnCount(); ++c) {
        cell = CellRect(item.rcItem, cell, c, c > 0 ? GetColumnWidth(c - 1) : 0);
        const QString text = GetItemText(item.itemId, c).left(255);
        const QFont font = c <= 1 ? tw::MakeFont(kListFace, 19, tw::FW_NORMAL)
                                  : tw::MakeFont(kListFace, 36, tw::FW_MEDIUM);
        if (item.selected) m_nSelectnum = item.itemId;
        const bool hovered = CellHasCursor(item.itemId, cell) || row.drawnHovered ||
                             (item.selected && m_nSelectnum == item.itemId);
        PaintCell(painter, cell, hovered, c == 1, row);
        const bool raised = c == 1 || (c >= 2 && m_nRowHeight > 30);
        QRect textRect = cell;
        textRect.setLeft(cell.left() + 5);
        textRect.setTop(raised ? cell.top() + 3 : cell.top() - 4);

        if (c == 0) {
            const QRect iconBox(cell.left() + 5, cell.top() + 3, 40, 40);
            CImageOperation().DrawBitmapFitWidth(
                &painter, iconBox, row.drawnHovered ? bmp::kPasskeyHover : bmp::kPasskey);
        } else if (c == 1) {
            const int split = text.indexOf(QLatin1Char('\n'));
            const QString first = split < 0 ? QString() : text.left(split);
            const QString second = split < 0 ? text : text.mid(split + 1);
            DrawCellText(painter, textRect.adjusted(0, 0, 0, -22), first,
                         tw::MakePointFont(QStringLiteral("Tahoma"), 12), RGB(0, 0, 0));
            DrawCellText(painter, textRect.adjusted(0, 22, 0, 0), second,
                         tw::MakePointFont(QStringLiteral("Tahoma"), 10), RGB(60, 60, 60));
        } else if (row.drawnHovered && !row.drawnUnhovered) {
            DrawCellText(painter, textRect, text, font, kListText);
        }
    }
}
