// The base of the six function pages: a 500 x 450 client area, keyboard
// rules shared by the pages (Enter acts on the focused control, Escape and
// Alt+F4 do nothing) and the drawing slots for skin bitmaps and image files.
#pragma once
#include <QDialog>
#include <QKeyEvent>
#include <QPainter>

#include "platform/WinTypes.h"

class MyCDialogEx : public QDialog {
    Q_OBJECT
  public:
    static constexpr int kClientWidth = 500;
    static constexpr int kClientHeight = 450;

    MyCDialogEx(UINT templateId, QWidget* parent = nullptr);
    ~MyCDialogEx() override;

    UINT TemplateId() const { return m_nTemplateId; }

    // Runs the page's initialisation once; the result is OnInitDialog's.
    bool Create();

    virtual bool DrawBitmap(QPainter* dc, const QRect& rect, UINT bitmapId);
    virtual bool DrawImageFile(QPainter* dc, const QRect& rect, const QString& name);
    virtual void OnDrawExtra();

  signals:
    // A command for a control, as Enter on the focused control gives it.
    void command(int controlId, QWidget* control);

  protected:
    virtual bool OnInitDialog();
    // Key filter that runs before the focused control sees the key; true
    // means the key was handled. Pages may replace it.
    virtual bool PreTranslateMessage(QKeyEvent* event, QWidget* target);
    // A command for `control` (code 0, a click): buttons are clicked.
    virtual void OnCommand(int controlId, QWidget* control);

    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

  private:
    UINT m_nTemplateId;
    bool m_bCreated = false;
};
