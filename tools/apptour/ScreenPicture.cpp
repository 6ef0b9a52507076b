#include "ScreenPicture.h"

#include <QApplication>
#include <QEvent>
#include <QPainter>
#include <QWidget>

namespace tour {

namespace {

// Windows that take part in the picture: not tooltips, which come and go
// with the pointer.
bool Counts(const QWidget* widget) {
    return widget != nullptr && widget->isWindow() && widget->isVisible() &&
           widget->windowType() != Qt::ToolTip && widget->windowType() != Qt::Desktop;
}

QRect GlobalRect(QWidget* widget) {
    return QRect(widget->mapToGlobal(QPoint(0, 0)), widget->size());
}

}  // namespace

WindowStack::WindowStack() {
    qApp->installEventFilter(this);
}

WindowStack::~WindowStack() {
    qApp->removeEventFilter(this);
}

bool WindowStack::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Show && watched->isWidgetType()) {
        auto* widget = static_cast<QWidget*>(watched);
        if (widget->isWindow()) {
            m_shown.removeAll(QPointer<QWidget>(widget));
            m_shown.append(widget);
        }
    }
    return false;
}

QList<QWidget*> WindowStack::Visible() const {
    QList<QWidget*> shownLater;
    for (const QPointer<QWidget>& widget : m_shown)
        if (Counts(widget)) shownLater.append(widget);
    QList<QWidget*> order;
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (Counts(widget) && !shownLater.contains(widget)) order.append(widget);
    return order + shownLater;
}

QPixmap ScreenPicture(QWidget& window, const WindowStack& stack) {
    QList<QWidget*> over = stack.Visible();
    over.removeAll(&window);
    if (over.isEmpty()) return window.grab();
    QRect all = GlobalRect(&window);
    for (QWidget* widget : over) all = all.united(GlobalRect(widget));
    // At the screen's ratio of device pixels, as each window's own grab is:
    // a picture of logical pixels would shrink them all to scale 1.
    const qreal ratio = window.devicePixelRatioF();
    QPixmap picture((QSizeF(all.size()) * ratio).toSize());
    picture.setDevicePixelRatio(ratio);
    picture.fill(QColor(160, 160, 160));
    QPainter painter(&picture);
    painter.drawPixmap(GlobalRect(&window).topLeft() - all.topLeft(), window.grab());
    for (QWidget* widget : over)
        painter.drawPixmap(GlobalRect(widget).topLeft() - all.topLeft(), widget->grab());
    return picture;
}

}  // namespace tour
