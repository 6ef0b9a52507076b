#include "app/PageDialogs.h"

#include "app/CCommonMsg.h"
#include "app/OpenDialogs.h"

int RunPageDialog(OpenDialogs& open, CSkinDialog& dialog) {
    return open.Run(&dialog, [&dialog] { return dialog.DoModal(); });
}

int ShowPageMessage(OpenDialogs& open, QWidget* page, const QString& title, const QString& text,
                    int errorLayout) {
    CCommonMsg message(page);
    message.SetTitle(title);
    message.SetText(text);
    message.SetErrorLayout(errorLayout);
    return RunPageDialog(open, message);
}
