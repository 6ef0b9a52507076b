// Page 3: the HOTP slot.
// Until the page is built it is an empty page in its slot; what the main
// window calls on it is here, and ResetView-style calls close the dialogs it
// has open, as every page does when the key goes away.
#pragma once
#include "app/OpenDialogs.h"
#include "ui/MyCDialogEx.h"

class OTPProcess : public MyCDialogEx {
    Q_OBJECT
  public:
    static constexpr UINT kTemplateId = 105;

    explicit OTPProcess(QWidget* parent) : MyCDialogEx(kTemplateId, parent) {}

    // Called on every device state change and before the page is shown.
    void RefreshButtons() {}
    void UpdateKeypadCheck() {}
    // The key went away: close the dialog that is open.
    void CloseOpenDialog() { m_openDialogs.CloseAll(); }
    OpenDialogs& Dialogs() { return m_openDialogs; }

  private:
    OpenDialogs m_openDialogs;
};
