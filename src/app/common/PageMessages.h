// The message dialogs as the pages and their dialogs run them: each one noted
// among the caller's open dialogs while it is on screen, so that a key's
// removal closes it.
#pragma once
#include <QString>

class OpenDialogs;
class QWidget;

// The one-button message: `title`, `text`, the error mark when `errorLayout`
// is 1. Returns how it ended (IDOK, or IDCANCEL when it was closed).
int ShowPageMessage(QWidget* parent, OpenDialogs& open, const QString& title, const QString& text,
                    int errorLayout);

// The two-button question with `line1` as its text. Returns IDOK for the first
// button, IDCANCEL for the second or when it was closed.
int AskPageQuestion(QWidget* parent, OpenDialogs& open, const QString& title, const QString& line1,
                    const QString& first = QStringLiteral("OK"),
                    const QString& second = QStringLiteral("Cancel"));
