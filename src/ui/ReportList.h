// A report-view list without scroll bars or header: columns with widths,
// rows of cell texts, a single selection, pixel scrolling. The owner-drawn
// lists of the pages derive from it and draw each row themselves.
#pragma once
#include <QPoint>
#include <QRect>
#include <QStringList>
#include <QWidget>
#include <vector>

class ReportList : public QWidget {
    Q_OBJECT
  public:
    explicit ReportList(QWidget* parent = nullptr);

    int InsertColumn(int column, const QString& heading, int width);
    int GetColumnCount() const { return static_cast<int>(m_columnWidths.size()); }
    int GetColumnWidth(int column) const;
    void SetColumnWidth(int column, int width);

    int InsertItem(int row, const QString& text);
    bool SetItemText(int row, int column, const QString& text);
    QString GetItemText(int row, int column) const;
    bool DeleteItem(int row);
    void DeleteAllItems();
    int GetItemCount() const { return static_cast<int>(m_rows.size()); }

    void SetSelectedItem(int row);
    int GetSelectedItem() const { return m_selected; }

    // The row's bounds across every column, in client coordinates.
    QRect GetItemRect(int row) const;
    // The row under a client point, -1 for none: a point outside the list,
    // below the last row or right of the last column hits nothing.
    int HitTest(const QPoint& point) const;
    // The row and the column under a client point, -1 for each when none.
    struct SubItemHit {
        int row = -1;
        int column = -1;
    };
    SubItemHit SubItemHitTest(const QPoint& point) const;
    // The cell of `row` and `column` in client coordinates: the column's own
    // span across the row. Empty when the row or the column does not exist.
    QRect GetSubItemRect(int row, int column) const;
    // Whole rows that fit in the client area.
    int GetCountPerPage() const;
    int HeaderHeight() const { return 0; }

    // Scrolls by pixels (positive: towards later rows), within the rows.
    void Scroll(int dy);
    int ScrollOffset() const { return m_scrollY; }

    // The tooltip of a cell: the whole text when the cell shows it cut,
    // else empty (no tooltip).
    virtual QString ItemToolTip(int row, int column) const;

    // The row height the list asks its owner for.
    void SetRowHeight(int height);
    int RowHeight() const { return m_nRowHeight; }

  signals:
    // A click, reported when the button comes up, at the point where it went
    // down (the point that chose the selection).
    void clicked(const QPoint& point);
    void doubleClicked(const QPoint& point);

  protected:
    struct DrawItemStruct {
        int itemId;
        bool selected;
        QRect rcItem;
    };
    // Draws one row; the list has filled its ground beforehand.
    virtual void DrawItem(QPainter& painter, const DrawItemStruct& item) = 0;

    // A left press (or the second press of a double click) at `point`: the
    // row under it becomes the selection, none when it hits no row.
    virtual void PressAt(const QPoint& point);

    // Where the pointer is, when it is over the list.
    bool CursorInside() const { return m_bCursorKnown; }
    QPoint CursorPos() const { return m_cursor; }

    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;

    int m_nRowHeight = 20;

  private:
    std::vector<int> m_columnWidths;
    std::vector<QStringList> m_rows;
    int m_selected = -1;
    int m_scrollY = 0;
    QPoint m_cursor;
    bool m_bCursorKnown = false;
    QPoint m_pressPoint;
};
