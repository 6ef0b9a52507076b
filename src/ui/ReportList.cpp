/*
 * A self-drawn list in report style: rows of text cells under fixed-width columns, one selected
 * row, and vertical scrolling by pixels. Each row is a QStringList that may hold fewer cells than
 * there are columns; GetItemText returns empty for a missing cell. Inserts and deletes shift
 * m_selected so that it keeps naming the same row, and row-count or row-height changes re-clamp
 * m_scrollY. GetItemRect places each row below the header and offsets it by the scroll, and hit
 * testing, painting and tooltips all use it. Each row is drawn by DrawItem with the painter state
 * saved around it, and ItemToolTip supplies cell tips (empty here).
 */
#include "ui/ReportList.h"

#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>
#include <QWheelEvent>
#include <algorithm>
#include <numeric>

ReportList::ReportList(QWidget* parent) : QWidget(parent) {
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
}

int ReportList::InsertColumn(int column, const QString&, int width) {
    // An out-of-range position is clamped, so -1 inserts first and a large number appends; the
    // name is not kept.
    column = std::clamp(column, 0, GetColumnCount());
    m_columnWidths.insert(m_columnWidths.begin() + column, width);
    // A row shorter than the new column's position gets its empty cell at its end instead.
    for (QStringList& row : m_rows) row.insert(std::min<int>(column, row.size()), QString());
    update();
    return column;
}

int ReportList::GetColumnWidth(int column) const {
    return column >= 0 && column < GetColumnCount() ? m_columnWidths[column] : 0;
}

void ReportList::SetColumnWidth(int column, int width) {
    if (column < 0 || column >= GetColumnCount()) return;
    m_columnWidths[column] = width;
    update();
}

int ReportList::InsertItem(int row, const QString& text) {
    row = std::clamp(row, 0, GetItemCount());
    QStringList cells;
    // At least one cell, so cells[0] exists even before any column is inserted.
    for (int c = 0; c < std::max(1, GetColumnCount()); ++c) cells << QString();
    cells[0] = text;
    m_rows.insert(m_rows.begin() + row, cells);
    // The selection keeps pointing at the same row; -1, meaning no selection, stays -1.
    if (m_selected >= row) ++m_selected;
    update();
    return row;
}

bool ReportList::SetItemText(int row, int column, const QString& text) {
    if (row < 0 || row >= GetItemCount() || column < 0 || column >= GetColumnCount()) return false;
    QStringList& cells = m_rows[row];
    while (cells.size() <= column) cells << QString();
    cells[column] = text;
    update();
    return true;
}

QString ReportList::GetItemText(int row, int column) const {
    if (row < 0 || row >= GetItemCount() || column < 0 || column >= m_rows[row].size()) return {};
    return m_rows[row][column];
}

bool ReportList::DeleteItem(int row) {
    if (row < 0 || row >= GetItemCount()) return false;
    m_rows.erase(m_rows.begin() + row);
    // Deleting the selected row clears the selection; a row below it moves up by one.
    if (m_selected == row)
        m_selected = -1;
    else if (m_selected > row)
        --m_selected;
    // Re-clamps the scroll to the shorter content: 10 rows of 20 pixels in 100 visible pixels
    // allow 100, and after a delete only 80.
    Scroll(0);
    update();
    return true;
}

void ReportList::DeleteAllItems() {
    m_rows.clear();
    m_selected = -1;
    m_scrollY = 0;
    update();
}

void ReportList::SetSelectedItem(int row) {
    m_selected = row >= 0 && row < GetItemCount() ? row : -1;
    update();
}

QRect ReportList::GetItemRect(int row) const {
    const int width = std::accumulate(m_columnWidths.begin(), m_columnWidths.end(), 0);
    // With a header of 20, rows of 20 and a scroll of 30, row 2 starts at 20 + 40 - 30 = 30.
    return QRect(0, HeaderHeight() + row * m_nRowHeight - m_scrollY, width, m_nRowHeight);
}

int ReportList::HitTest(const QPoint& point) const {
    // Rows scrolled out of sight lie outside the client area: a point there
    // (a release after the pointer left the list) must not reach them.
    if (!rect().contains(point)) return -1;
    // A linear scan; rows do not overlap, so at most one contains the point.
    for (int row = 0; row < GetItemCount(); ++row)
        if (GetItemRect(row).contains(point)) return row;
    return -1;
}

ReportList::SubItemHit ReportList::SubItemHitTest(const QPoint& point) const {
    SubItemHit hit;
    hit.row = HitTest(point);
    if (hit.row < 0) return hit;
    for (int column = 0; column < GetColumnCount(); ++column) {
        if (GetSubItemRect(hit.row, column).contains(point)) {
            hit.column = column;
            return hit;
        }
    }
    // A point right of the last column hits no cell, even inside a row's band.
    return SubItemHit();
}

QRect ReportList::GetSubItemRect(int row, int column) const {
    if (row < 0 || row >= GetItemCount() || column < 0 || column >= GetColumnCount()) return {};
    const int left = std::accumulate(m_columnWidths.begin(), m_columnWidths.begin() + column, 0);
    const QRect bounds = GetItemRect(row);
    return QRect(left, bounds.top(), m_columnWidths[column], bounds.height());
}

int ReportList::GetCountPerPage() const {
    // Only whole rows count: 95 visible pixels with 20-pixel rows give 4.
    return m_nRowHeight > 0 ? std::max(0, (height() - HeaderHeight()) / m_nRowHeight) : 0;
}

void ReportList::Scroll(int dy) {
    const int content = GetItemCount() * m_nRowHeight;
    // When everything fits, the maximum is 0 and the list cannot scroll.
    const int maxScroll = std::max(0, content - (height() - HeaderHeight()));
    m_scrollY = std::clamp(m_scrollY + dy, 0, maxScroll);
    update();
}

void ReportList::SetRowHeight(int height) {
    // At least 1, so GetCountPerPage never divides by zero.
    m_nRowHeight = std::max(1, height);
    Scroll(0);
    update();
}

QString ReportList::ItemToolTip(int, int) const {
    return QString();
}

bool ReportList::event(QEvent* event) {
    if (event->type() != QEvent::ToolTip) return QWidget::event(event);
    auto* help = static_cast<QHelpEvent*>(event);
    const SubItemHit hit = SubItemHitTest(help->pos());
    // A point over no cell asks for no tip.
    const QString tip = hit.row >= 0 ? ItemToolTip(hit.row, hit.column) : QString();
    if (tip.isEmpty()) {
        QToolTip::hideText();
        event->ignore();
    } else {
        // Passing the cell's rectangle hides the tip once the pointer leaves that cell.
        QToolTip::showText(help->globalPos(), tip, this, GetSubItemRect(hit.row, hit.column));
    }
    // Tooltip events are consumed here whether or not a tip was shown.
    return true;
}

void ReportList::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), Qt::white);
    for (int row = 0; row < GetItemCount(); ++row) {
        const QRect bounds = GetItemRect(row);
        // Rows entirely above or below the widget are not drawn.
        if (bounds.bottom() < 0 || bounds.top() > height()) continue;
        // Save and restore keep whatever DrawItem changes on the painter from reaching the next
        // row or the bands.
        painter.save();
        DrawItem(painter, {row, row == m_selected, bounds});
        painter.restore();
    }
    // White bands on the row boundaries of one page, wherever the rows are.
    QPen pen(Qt::white);
    pen.setWidth(3);
    painter.setPen(pen);
    for (int k = 1; k <= GetCountPerPage(); ++k) {
        const int y = HeaderHeight() + k * m_nRowHeight;
        painter.drawLine(0, y, width(), y);
    }
}

void ReportList::wheelEvent(QWheelEvent* event) {
    // One notch (120) scrolls 120 pixels.
    Scroll(-event->angleDelta().y());
    event->accept();
}

void ReportList::mouseMoveEvent(QMouseEvent* event) {
    m_cursor = event->position().toPoint();
    m_bCursorKnown = true;
    QWidget::mouseMoveEvent(event);
}

void ReportList::PressAt(const QPoint& point) {
    m_pressPoint = point;
    SetSelectedItem(HitTest(point));
}

void ReportList::mousePressEvent(QMouseEvent* event) {
    m_cursor = event->position().toPoint();
    m_bCursorKnown = true;
    if (event->button() == Qt::LeftButton) PressAt(m_cursor);
    QWidget::mousePressEvent(event);
}

void ReportList::mouseReleaseEvent(QMouseEvent* event) {
    // A click is reported when the button comes up.
    if (event->button() == Qt::LeftButton) emit clicked(m_pressPoint);
    QWidget::mouseReleaseEvent(event);
}

void ReportList::mouseDoubleClickEvent(QMouseEvent* event) {
    // The second press selects like any press, then reports the double click.
    if (event->button() == Qt::LeftButton) {
        // A double click arrives without a separate press, so the selection is updated here.
        PressAt(event->position().toPoint());
        emit doubleClicked(m_pressPoint);
    }
    event->accept();
}

void ReportList::leaveEvent(QEvent* event) {
    // Cleared so the last tracked position is not treated as the pointer's current one while the
    // pointer is outside.
    m_bCursorKnown = false;
    QWidget::leaveEvent(event);
}
