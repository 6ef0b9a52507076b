// Page 2: the FIDO PIN, reset and passkeys.
// Until the page is built it is an empty page in its slot; what the main
// window calls on it is here, and ResetView-style calls close the dialogs it
// has open, as every page does when the key goes away.
#pragma once
#include "app/OpenDialogs.h"
#include "ui/MyCDialogEx.h"

class FidoProcess : public MyCDialogEx {
    Q_OBJECT
  public:
    static constexpr UINT kTemplateId = 104;

    explicit FidoProcess(QWidget* parent) : MyCDialogEx(kTemplateId, parent) {}

    // Called on every device state change.
    void RefreshPinButtons() {}
    // The key went away: close what is open and forget what was shown.
    void ResetView() { m_openDialogs.CloseAll(); }
    OpenDialogs& Dialogs() { return m_openDialogs; }

  private:
    OpenDialogs m_openDialogs;
};
