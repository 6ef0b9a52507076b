/*
 * Runs a skin dialog's DoModal inside OpenDialogs::Run, so it is noted while open.
 */
#include "app/common/PageDialogs.h"

#include "app/common/OpenDialogs.h"
#include "ui/CSkinDialog.h"

int RunPageDialog(OpenDialogs& open, CSkinDialog& dialog) {
    return open.Run(&dialog, [&dialog] { return dialog.DoModal(); });
}
