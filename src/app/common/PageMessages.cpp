/*
 * Builds each message dialog on the stack, fills its title, text and buttons, and runs it through
 * RunPageDialog, so it is noted among the page's open dialogs until it returns.
 */
#include "app/common/PageMessages.h"

#include "app/common/PageDialogs.h"
#include "app/dialogs/CCommonMsg.h"
#include "app/dialogs/CPostMsg.h"

int ShowPageMessage(QWidget* parent, OpenDialogs& open, const QString& title, const QString& text,
                    int errorLayout) {
    CCommonMsg message(parent);
    message.SetTitle(title);
    message.SetText(text);
    message.SetErrorLayout(errorLayout);
    return RunPageDialog(open, message);
}

int AskPageQuestion(QWidget* parent, OpenDialogs& open, const QString& title, const QString& line1,
                    const QString& first, const QString& second) {
    CPostMsg question(parent);
    question.SetTitle(title);
    // Only the first of the question's three text lines is filled; the other two stay empty.
    question.SetText(line1, QString(), QString());
    question.SetButtons(first, second);
    return RunPageDialog(open, question);
}
