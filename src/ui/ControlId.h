// Control ids of dialog templates, carried by the widgets themselves so that
// a page can tell which control a command came from.
#pragma once
#include <QWidget>

namespace tw {

inline void SetDlgCtrlID(QWidget* control, int id) {
    control->setProperty("tw_ctrlId", id);
}
inline int GetDlgCtrlID(const QWidget* control) {
    const QVariant id = control ? control->property("tw_ctrlId") : QVariant();
    return id.isValid() ? id.toInt() : 0;
}

}  // namespace tw
