// The label of the interface: its own text colour, size and weight, drawn
// over whatever its parent painted (each text line's cell is white), with an
// optional icon or picture beside the text.
#pragma once
#include <QBrush>
#include <QFont>
#include <QIcon>
#include <QWidget>

#include "platform/WinTypes.h"
#include "ui/TextElision.h"

class FontRegistry;

// Static styles the label honours.
constexpr UINT SS_LEFT = 0x0000;
constexpr UINT SS_CENTER = 0x0001;
constexpr UINT SS_RIGHT = 0x0002;
constexpr UINT SS_NOTIFY = 0x0100;
constexpr UINT SS_CENTERIMAGE = 0x0200;
// A text longer than its place ends in "…" instead of wrapping or being cut
// through a glyph; the whole text is then the control's tooltip.
constexpr UINT SS_ENDELLIPSIS = 0x4000;

class CXColorStatic : public QWidget {
    Q_OBJECT
  public:
    // `templateText` is the text the dialog template gives the control.
    explicit CXColorStatic(QWidget* parent = nullptr, const QString& templateText = QString(),
                           UINT style = SS_LEFT);

    void SetTextColor(COLORREF color);
    void SetFontSize(int size);
    void SetBold(int bold);
    void SetFont(const QFont& font);
    void SetFontFrom(const QFont& font);
    virtual void ModifyStyle(UINT remove, UINT add, UINT flags = 0);
    virtual void ModifyStyleEx(UINT remove, UINT add, UINT flags = 0);
    void SetBackgroundBrush(const QBrush& brush) {
        m_brush = brush;
        Repaint();
    }
    void SetTransparent(int transparent) {
        m_bTransparent = transparent;
        Repaint();
    }
    void SetIcon(const QIcon& icon) {
        m_icon = icon;
        Repaint();
    }
    void SetImageName(const QString& name) {
        m_strImageName = name;
        Repaint();
    }
    // Off: the text is drawn straight over the ground, without the white
    // cell behind each line (a label over drawn outlines).
    void SetOpaqueTextCells(bool opaque) {
        m_bOpaqueTextCells = opaque;
        Repaint();
    }
    void SetTextOffset(int x, int y) {
        m_nOffsetX = x;
        m_nOffsetY = y;
        Repaint();
    }

    // The control's own copy of its text: what it shows and what it answers.
    void SetWindowText(const QString& text);
    QString GetWindowText() const { return m_strText; }
    int GetWindowTextLength() const { return static_cast<int>(m_strText.size()); }
    // Copies the text with its terminator: -1 when `buffer` is null or not
    // larger than the text, else 0.
    int GetWindowText(char16_t* buffer, int capacity) const;
    // The text the template gave the control; setting the text leaves it.
    QString TemplateText() const { return m_strTemplateText; }

    // Puts the label's single line on the vertical centre of `control` (a
    // rectangle in the parent's coordinates), keeping its left and width:
    // a label beside an edit, a check or a picture.
    void CentreVerticallyOn(const QRect& control);

    // The text as drawn: with SS_ENDELLIPSIS, cut to its place.
    QString ShownText() const;
    bool IsTextElided() const;

    UINT Style() const { return m_style; }
    UINT StyleEx() const { return m_styleEx; }
    const QFont& CurrentFont() const { return m_font; }
    COLORREF TextColor() const { return m_crText; }

  signals:
    void clicked();
    void doubleClicked();

  protected:
    void paintEvent(QPaintEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

  private:
    // Where the text goes, and the picture's square when one is drawn.
    struct Layout {
        QRect text;
        QRect square;
        bool picture = false;
        bool centredIcon = false;
    };
    Layout ComputeLayout() const;
    void Repaint();
    // The tooltip follows whether the text is cut.
    void UpdateElision();
    void DrawText(QPainter& painter, const QRect& rect);
    void DrawPicture(QPainter& painter, const QRect& square);

    QFont m_font;
    COLORREF m_crText;
    QBrush m_brush;
    int m_bBold = 0;
    int m_nOffsetX = 0;
    int m_nOffsetY = 0;
    QIcon m_icon;
    QString m_strText;
    QString m_strImageName;
    int m_bTransparent = 1;
    bool m_bOpaqueTextCells = true;
    tw::ElisionTip m_elisionTip;
    FontRegistry* m_pFontRegistry;
    QString m_strTemplateText;
    UINT m_style;
    UINT m_styleEx = 0;
};
