/*
 * Paints the skin's background, then the dialog picture stretched over the whole rectangle; the
 * close box shows from construction.
 */
#include "app/dialogs/BackdropDialog.h"

#include "ui/BitmapIds.h"
#include "ui/CImageOperation.h"

BackdropDialog::BackdropDialog(UINT templateId, QWidget* parent) : CSkinDialog(templateId, parent) {
    ShowCloseBox(true);
}

void BackdropDialog::DrawBackground(QPainter& dc) {
    CSkinDialog::DrawBackground(dc);
    CImageOperation().DrawBitmapStretch(&dc, rect(), bmp::kDialogBackground);
}
