// Moving a frameless window by a press in its top band, as a caption would:
// the window system moves it where it can (startSystemMove); elsewhere (the
// offscreen platform, window systems without the request) the window follows
// the mouse until the button comes up.
#pragma once
#include <QPoint>

class QWidget;

class WindowDrag {
  public:
    // A left press at `point` (in `window`'s coordinates) starts a drag.
    void Press(QWidget* window, const QPoint& point);
    // A mouse move with the button held; true when it moved the window.
    bool Move(QWidget* window, const QPoint& globalPos);
    // The button came up; true when it ended a drag.
    bool Release();
    bool IsDragging() const { return m_bDragging; }

  private:
    bool m_bDragging = false;
    QPoint m_offset;
};
