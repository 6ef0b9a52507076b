/*
 * Runs a page dialog modally through OpenDialogs and returns Run's result.
 */
#include "app/PageDialogs.h"

#include "app/OpenDialogs.h"
#include "ui/CSkinDialog.h"

int RunPageDialog(OpenDialogs& open, CSkinDialog& dialog) {
    return open.Run(&dialog, [&dialog] { return dialog.DoModal(); });
}
