/*
 * Press first asks the window system to move the window; only when there is no window handle or
 * the request fails does it keep the press offset, so Move can place the window under the cursor
 * until Release.
 */
#include "ui/WindowDrag.h"

#include <QWidget>
#include <QWindow>

void WindowDrag::Press(QWidget* window, const QPoint& point) {
    m_bDragging = false;
    QWindow* handle = window ? window->windowHandle() : nullptr;
    if (!window || (handle && handle->startSystemMove())) return;
    m_bDragging = true;
    m_offset = point;
}

bool WindowDrag::Move(QWidget* window, const QPoint& globalPos) {
    if (!m_bDragging || !window) return false;
    window->move(globalPos - m_offset);
    return true;
}

bool WindowDrag::Release() {
    const bool ended = m_bDragging;
    m_bDragging = false;
    return ended;
}
