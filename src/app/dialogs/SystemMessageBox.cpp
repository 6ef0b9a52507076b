/*
 * Shows a standard message box with one OK button and reports its caption and text to the message
 * observer, whose answer can end it.
 */
#include "app/dialogs/SystemMessageBox.h"

#include <QTimer>

#include "app/common/MessageObserver.h"
#include "platform/WinTypes.h"

int ShowSystemMessageBox(QWidget* parent, QMessageBox::Icon icon, const QString& caption,
                         const QString& text) {
    QMessageBox box(icon, caption, text, QMessageBox::Ok, parent);
    // Once the modal loop runs, so that the observer's answer can end it.
    QTimer::singleShot(0, &box, [&box, caption, text] {
        const tw::MessageReport report{
            QStringLiteral("MessageBox"), caption, text, QString(), {QStringLiteral("OK")}};
        // A zero answer leaves the box to the user.
        if (const int answer = tw::NotifyMessageObserver(box, report)) box.done(answer);
    });
    // Any ending other than Ok, an observer's answer included, gives IDCANCEL.
    return box.exec() == QMessageBox::Ok ? IDOK : IDCANCEL;
}
