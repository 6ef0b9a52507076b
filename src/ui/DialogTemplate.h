// Building a dialog from its template: control rectangles given in dialog
// units become pixels, and each control is created with its id.
#pragma once
#include <QRect>
#include <utility>

#include "platform/DialogUnits.h"
#include "ui/ControlId.h"

namespace tw {

// A template rectangle (x, y, width, height in dialog units) in pixels.
inline QRect TemplateRect(int x, int y, int width, int height) {
    const DialogRect px = MapDialogRect({x, y, x + width, y + height});
    return QRect(px.left, px.top, px.right - px.left, px.bottom - px.top);
}

// Creates control `id` of `dialog` at `rect` (pixels); the further arguments
// go to the control's constructor after its parent.
template <typename T, typename... Args>
T* AddControl(QWidget* dialog, int id, const QRect& rect, Args&&... args) {
    T* control = new T(dialog, std::forward<Args>(args)...);
    SetDlgCtrlID(control, id);
    control->setGeometry(rect);
    return control;
}

}  // namespace tw
