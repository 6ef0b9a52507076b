// What the screen shows, as one picture: the main window and every window
// open over it (a dialog, a message over that dialog, ...), each where it
// stands, the later one over the earlier, as they were stacked.
#pragma once
#include <QList>
#include <QObject>
#include <QPixmap>
#include <QPointer>

class QWidget;

namespace tour {

// The top-level windows in the order they were shown (a window shown again
// goes on top), from when it is made; installed on the application.
class WindowStack : public QObject {
  public:
    WindowStack();
    ~WindowStack() override;

    // The visible top-level windows, bottom first: those shown before the
    // stack was made first, in the application's order.
    QList<QWidget*> Visible() const;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    QList<QPointer<QWidget>> m_shown;
};

// `window` and every visible window of `stack` over it; a window that
// reaches past `window` widens the picture (grey around the rest). In device
// pixels at the screen's ratio, as `window` alone grabs.
QPixmap ScreenPicture(QWidget& window, const WindowStack& stack);

}  // namespace tour
