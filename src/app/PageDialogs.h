// A page's modal dialogs run as its open dialogs, so that the key's removal
// closes them (OpenDialogs.h).
#pragma once
#include <QString>

class CSkinDialog;
class OpenDialogs;
class QWidget;

// Runs `dialog` modally as one of `open`; how it ended.
int RunPageDialog(OpenDialogs& open, CSkinDialog& dialog);
// The one-button message of `page` (the error mark when `errorLayout` is 1).
int ShowPageMessage(OpenDialogs& open, QWidget* page, const QString& title, const QString& text,
                    int errorLayout);
