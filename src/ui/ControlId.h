// Control ids of dialog templates, carried by the widgets themselves so that
// a page can tell which control a command came from. The id is also the
// widget's object name, "id<N>", so that tests and tools find a control by
// the id its dialog gives it.
#pragma once
#include <QString>
#include <QWidget>

namespace tw {

inline QString ControlObjectName(int id) {
    return QStringLiteral("id%1").arg(id);
}

inline void SetDlgCtrlID(QWidget* control, int id) {
    control->setProperty("tw_ctrlId", id);
    control->setObjectName(ControlObjectName(id));
}
inline int GetDlgCtrlID(const QWidget* control) {
    const QVariant id = control ? control->property("tw_ctrlId") : QVariant();
    return id.isValid() ? id.toInt() : 0;
}

// The control of `dialog` with that id (searched among all descendants),
// null when there is none or it is not a T.
template <typename T = QWidget>
T* GetDlgItem(const QWidget* dialog, int id) {
    return dialog ? dialog->findChild<T*>(ControlObjectName(id)) : nullptr;
}

}  // namespace tw
