// The two owner-drawn lists of the pages. CMyListCtrl lists fingerprints: a
// name column and a delete-mark column shown on the hovered row. CMyListCtrl1
// lists passkeys: an icon column, a two-line text column (the lines split at
// a line feed) and the delete-mark column.
#pragma once
#include "ui/ReportList.h"
#include "ui/TextElision.h"

class QLineEdit;

class HoverList : public ReportList {
    Q_OBJECT
  public:
    // The row under the pointer (-1 none); the selected row, set from the
    // click point when the button goes down (so a click handler reads the row
    // that was clicked, -1 off the rows) and again when a selected row is
    // drawn; whether the pointer is over the delete mark of the hovered row.
    int m_nOnColnum = -1;
    int m_nSelectnum = -1;
    int m_nOverMark = 0;

    // Stores the row height; the list lays its rows out again.
    void SetRowHeight(int height) { ReportList::SetRowHeight(height); }

  protected:
    HoverList(QWidget* parent, int trackedRows, int textColumns);

    void mouseMoveEvent(QMouseEvent* event) override;
    void PressAt(const QPoint& point) override;
    // Hover row and over-mark flag for a point: rows past the tracked ones
    // are never hovered.
    void TrackPoint(const QPoint& point);

    // Whether the pointer is in this cell of a row the tracker can reach.
    bool CellHasCursor(int row, const QRect& cell) const;
    // Column c's cell: column 0 is the row; each later one starts a column
    // width further right and reaches at least to the row's end.
    static QRect CellRect(const QRect& item, const QRect& previous, int column, int previousWidth);

  private:
    int m_trackedRows;
    int m_textColumns;
};

class CMyListCtrl : public HoverList {
    Q_OBJECT
  public:
    explicit CMyListCtrl(QWidget* parent = nullptr);

    // The name column's font and where its text starts in the cell, so that
    // an edit over a row can show the name as the row does.
    static QFont NameFont();
    static constexpr int kTextInset = 5;
    static constexpr int kRaisedTextTop = 3;
    // A cell's text as drawn: the name cut with "…" when longer than its
    // column.
    QString ShownText(int row, int column) const;
    QString ItemToolTip(int row, int column) const override;
    // Lays `edit` (a child of the list) over the name of `row`: the row's
    // font, its text where the row's text is drawn, within the list.
    void PlaceNameEdit(QLineEdit* edit, int row) const;

  protected:
    void DrawItem(QPainter& painter, const DrawItemStruct& item) override;

  private:
    tw::ElidedText NameCell(int row) const;
};

class CMyListCtrl1 : public HoverList {
    Q_OBJECT
  public:
    explicit CMyListCtrl1(QWidget* parent = nullptr);

    // A cell's text as drawn: the text column's two lines (relying party,
    // then user), each cut with "…" when longer than the column, the
    // relying party in its middle, the user at its end.
    QString ShownText(int row, int column) const;
    // Over any column of a row whose text is cut: the whole text.
    QString ItemToolTip(int row, int column) const override;

  protected:
    void DrawItem(QPainter& painter, const DrawItemStruct& item) override;

  private:
    // The two lines of the text column, each fitted to the column.
    struct TextLines {
        tw::ElidedText first;
        tw::ElidedText second;
    };
    TextLines TextCell(int row) const;
};
