#include "ui/WindowEdge.h"

#include <QChildEvent>
#include <QEvent>
#include <QPainter>
#include <QRegion>

#include "ui/UiColor.h"

WindowEdge::WindowEdge(QWidget* window) : QWidget(window) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
    window->installEventFilter(this);
    FitWindow();
}

void WindowEdge::FitWindow() {
    QWidget* window = parentWidget();
    const QRect area = window->rect();
    setGeometry(area);
    // Only the outermost ring of pixels belongs to the edge: everything
    // inside it is the window's own and its controls'.
    setMask(QRegion(area) - QRegion(area.adjusted(1, 1, -1, -1)));
    raise();
}

bool WindowEdge::eventFilter(QObject* watched, QEvent* event) {
    if (watched != parentWidget()) return false;
    switch (event->type()) {
        case QEvent::Resize:
        case QEvent::Show:
            FitWindow();
            break;
        case QEvent::ChildAdded:
        case QEvent::ChildPolished:
            // A control added (or first shown) later stacks above the edge
            // until the edge is raised again.
            if (static_cast<QChildEvent*>(event)->child() != this) raise();
            break;
        default:
            break;
    }
    return false;
}

void WindowEdge::paintEvent(QPaintEvent*) {
    // The mask keeps the fill to the outermost ring.
    QPainter(this).fillRect(rect(), tw::ToQColor(tw::kFrameColor));
}
