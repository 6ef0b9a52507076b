#include "app/dialogs/MessageDialogBase.h"

#include <QTimer>

void MessageDialogBase::showEvent(QShowEvent* event) {
    CSkinDialog::showEvent(event);
    if (m_bReported) return;
    m_bReported = true;
    // After the modal loop has started, so that an answer can end it.
    QTimer::singleShot(0, this, [this] {
        if (!isVisible()) return;
        const int answer = tw::NotifyMessageObserver(*this, Report());
        if (answer != 0 && isVisible()) EndDialog(answer);
    });
}
