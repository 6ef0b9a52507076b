// The small skinned dialogs that stand over a page while the user chooses,
// types a PIN or touches the key: the dialog picture stretched over the
// whole client area, and the drawn close box in the top-right corner.
#pragma once
#include "ui/CSkinDialog.h"

class BackdropDialog : public CSkinDialog {
    Q_OBJECT
  public:
    BackdropDialog(UINT templateId, QWidget* parent);

  protected:
    void DrawBackground(QPainter& dc) override;
};
