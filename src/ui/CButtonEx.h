// The push button of the whole interface: a flat rounded face in one of the
// colour styles, with hover, press and disabled looks, or a pair of skin
// bitmaps. A "soft" disabled button looks disabled and ignores the mouse
// while it stays enabled.
#pragma once
#include <QAbstractButton>
#include <QImage>
#include <QRegion>
#include <optional>

#include "platform/WinTypes.h"

class FontRegistry;

class CButtonEx : public QAbstractButton {
    Q_OBJECT
  public:
    explicit CButtonEx(QWidget* parent = nullptr, const QString& caption = QString());
    ~CButtonEx() override;

    void SetColorStyle(int style);
    void SetFontSize(int size);
    void SetEnabled(int enabled);
    // Loads the two bitmap resources (the normal one only when its id is not
    // 0) and enters bitmap mode through SetBitmapHandles.
    int SetBitmaps(UINT idHover, COLORREF transHover, UINT idNormal, COLORREF transNormal);
    // Takes the bitmaps; a set holding a null image is not a bitmap. Result 0
    // ok, 1 a bitmap's size could not be read, 2 a mask could not be made.
    int SetBitmapHandles(std::optional<QImage> hover, COLORREF transHover,
                         std::optional<QImage> normal, COLORREF transNormal);
    void FreeBitmaps(bool deleteObjects);
    void SetWindowText(const QString& text) { setText(text); }
    // A dialog's default button: where the dialog lets Enter through, Enter
    // clicks it unless another button has the focus.
    void SetDefault(bool isDefault) { m_bDefault = isDefault; }
    bool IsDefault() const { return m_bDefault; }

    int ColorStyle() const { return m_nColorStyle; }
    bool IsBitmapMode() const { return m_bBitmapMode != 0; }
    bool IsSoftEnabled() const { return m_bEnabled != 0; }
    bool IsHovering() const { return m_bHover != 0; }
    // Whether the hover look is drawn: the pointer is over the button and
    // the button is enabled (and not soft-disabled).
    bool ShowsHover() const;
    bool IsPressed() const { return m_bPressed != 0; }
    // The state column the next paint uses: 0 normal, 1 hover, 2 pressed,
    // 4 disabled.
    int StateIndex() const;

    // Colour table lookups by style and state index.
    static COLORREF FillColor(int style, int state);
    static COLORREF EdgeColor(int style, int state);
    static COLORREF TextColor(int style, int state);
    // The rounded window shape: the client rectangle with each corner cut
    // along a 5 x 5 ellipse.
    static QRegion RoundRegion(int width, int height);

  protected:
    virtual void DrawFace(QPainter* dc, const QRect& rect);

    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

  private:
    struct BitmapSet {
        QImage bitmap;
        QImage mask;  // white where the bitmap shows its transparent colour
        COLORREF transparent = 0;
        bool present() const { return !bitmap.isNull(); }
    };
    static bool MakeMask(BitmapSet& set);
    void DrawSet(QPainter& painter, const BitmapSet& set);

    int m_bHover = 0;
    int m_bTracking = 0;
    int m_bPressed = 0;
    int m_nState = 0;
    int m_nColorStyle = 0;
    int m_bBitmapMode = 0;
    QString m_strCaption;
    FontRegistry* m_pFontRegistry;
    int m_bEnabled = 1;
    BitmapSet m_hover;
    BitmapSet m_normal;
    bool m_bDefault = false;
};
