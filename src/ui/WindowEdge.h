// The visible edge of a frameless skinned window: a 1-pixel line in the
// kit's frame colour on all four sides of the window, drawn above every
// control the window holds, so that a control reaching the window's side
// cannot paint over it. It keeps the window's client geometry: the line lies
// on the window's outermost pixels, and only there does it cover anything
// (clicks pass through it).
#pragma once
#include <QWidget>

class WindowEdge : public QWidget {
  public:
    // The edge of `window`, made a child of it; it follows the window's size
    // and stays above the window's other children.
    explicit WindowEdge(QWidget* window);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

  private:
    void FitWindow();
};
