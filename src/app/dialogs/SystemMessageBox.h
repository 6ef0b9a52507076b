// The system's own message box, for the two places that use it instead of
// the program's message dialogs: the one-key warning and the refused second
// start. Like the message dialogs it tells the message observer what it shows.
#pragma once
#include <QMessageBox>
#include <QString>

// Runs a box with one OK button modally and returns how it ended.
int ShowSystemMessageBox(QWidget* parent, QMessageBox::Icon icon, const QString& caption,
                         const QString& text);
