// The base of the small skinned dialogs: a frameless white window with a
// 1-pixel edge in the kit's frame colour (WindowEdge), that the user drags
// by its top band, placed at a fixed offset from its parent's
// window rectangle, with an optional drawn close box. Enter and Escape are
// swallowed unless a dialog asks for the ordinary dialog keys, so that only
// its buttons close it. Buttons with the ids IDOK and IDCANCEL end the dialog
// with that code, as dialog buttons do.
#pragma once
#include <QDialog>
#include <QKeyEvent>
#include <QPainter>
#include <QPoint>
#include <QRect>

#include "platform/WinTypes.h"
#include "ui/WindowDrag.h"

class CButtonEx;

class CSkinDialog : public QDialog {
    Q_OBJECT
  public:
    // A press this high in the client area moves the window.
    static constexpr int kDragBandHeight = 47;
    // The close box: 30 x 24, its right edge 20 pixels in from the right,
    // 10 pixels from the top.
    static constexpr int kCloseBoxWidth = 30;
    static constexpr int kCloseBoxHeight = 24;
    static constexpr int kCloseBoxRightGap = 20;
    static constexpr int kCloseBoxTop = 10;

    CSkinDialog(UINT templateId, QWidget* parent);
    ~CSkinDialog() override;

    UINT TemplateId() const { return m_nTemplateId; }

    // The screen rectangle the dialog places itself by; none (or an empty
    // one) means the parent window's rectangle. Set it before DoModal.
    void SetParentRect(int left, int top, int right, int bottom);

    // Initialises the dialog once and runs it modally. The result is the code
    // it ended with: IDOK, IDCANCEL, or a code of the dialog's own.
    int DoModal();
    // Initialises the dialog without running it (OnInitDialog, once).
    bool Create();
    // Ends the dialog with `result` (the modal loop returns it).
    void EndDialog(int result);

    QRect CloseBoxRect() const;
    bool IsCloseBoxShown() const { return m_bCloseBox; }
    bool IsCloseBoxHovered() const { return m_bCloseHover; }

    // QDialog's own ends map to the dialog codes: accept is IDOK, reject
    // (and closing the window) is the cancel road.
    void accept() override { OnOK(); }
    void reject() override { OnCancel(); }

  protected:
    // Lays the dialog out; runs once, before the dialog is first shown.
    virtual bool OnInitDialog();
    virtual void OnOK();
    virtual void OnCancel();
    // A click on the close box; cancels unless a dialog says otherwise.
    virtual void OnCloseBox();
    // Keys before the focused control sees them; true means handled. The
    // base swallows Enter and Escape, or applies the ordinary dialog keys
    // when SetStandardKeys(true) was called.
    virtual bool PreTranslateMessage(QKeyEvent* event, QWidget* target);
    // The ground under everything: white.
    virtual void DrawBackground(QPainter& dc);
    // The dialog's own drawing, over the ground and under the close box.
    virtual void OnPaint(QPainter& dc);

    // Whether a left press at `point` drags the window: within the top band
    // and off the close box. A dialog with more in its band narrows this.
    virtual bool IsDragPoint(const QPoint& point) const;

    // Moves the window to (reference left + dx, reference top + dy) and gives
    // it `size` (an empty size keeps the current one). The reference is the
    // rectangle set with SetParentRect, else the parent window's rectangle.
    // A frameless window has no border for the reference to grow by.
    void PlaceAtParent(int dx, int dy, QSize size = QSize());
    QRect ReferenceRect() const;
    // The main window's rectangle: the one set with SetParentRect, else the
    // outermost window above the parent, whichever dialog raised this one.
    QRect MainWindowRect() const;
    // Gives the window `size` and centres it on MainWindowRect, kept inside
    // the screen: the placement of every message.
    void PlaceCentred(QSize size);
    // Enter clicks the focused button, else the default button, else OK;
    // Escape cancels. Off by default: both keys are swallowed.
    void SetStandardKeys(bool standard) { m_bStandardKeys = standard; }
    void ShowCloseBox(bool show);

    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;

  private:
    bool HandleStandardKey(int key, QWidget* target);
    void ConnectDialogButtons();
    void SetCloseHover(bool hover);

    UINT m_nTemplateId;
    bool m_bCreated = false;
    QRect m_parentRect;
    bool m_bStandardKeys = false;
    bool m_bCloseBox = false;
    bool m_bCloseHover = false;
    bool m_bClosePressed = false;
    WindowDrag m_drag;
};
