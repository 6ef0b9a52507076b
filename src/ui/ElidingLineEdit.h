// A read-only line edit for a value that may be longer than its place (a
// relying party, a user's name): the whole text stays the edit's own, to
// select, copy and scroll through as in any edit, but it never shows a
// glyph cut at an edge with nothing to say that more follows.
//   - Without the focus, a text too long for the edit is drawn cut at a
//     character boundary with "…" at its end, or in its middle for a value
//     whose end matters as much as its start (a domain), by the kit's one
//     rule (ui/TextElision.h); the whole text is the edit's tooltip.
//   - With the focus (the user selects in it), the edit scrolls as usual and
//     the side where more text lies fades out.
#pragma once
#include <QLineEdit>

#include "ui/TextElision.h"

class ElidingLineEdit : public QLineEdit {
    Q_OBJECT
  public:
    explicit ElidingLineEdit(QWidget* parent = nullptr);

    // Where a text too long is cut: Qt::ElideRight (the default) or
    // Qt::ElideMiddle.
    void SetElideMode(Qt::TextElideMode mode);
    // What the edit shows without the focus: the text, or its beginning
    // followed by "…" (its beginning, "…" and its end, when cut in the
    // middle).
    QString ShownText() const;
    bool IsTextElided() const;
    // Where more text lies beyond the edges while the edit scrolls (with
    // the focus): the sides that fade out.
    bool MoreOnTheLeft() const;
    bool MoreOnTheRight() const;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

  private:
    // The rectangle the edit draws its text in and the line within it, as
    // the edit lays them out.
    QRect ContentsRect() const;
    QRect LineRect() const;
    // Width of the whole text, and how far the edit has scrolled it.
    qreal TextWidth() const;
    qreal ScrolledBy() const;
    void DrawElided(QPainter& painter);
    void DrawFades(QPainter& painter);
    void UpdateToolTip();

    tw::ElisionTip m_elisionTip;
    Qt::TextElideMode m_elideMode = Qt::ElideRight;
};
