// Page 4: fingerprints.
// Until the page is built it is an empty page in its slot; what the main
// window calls on it is here, and ResetView-style calls close the dialogs it
// has open, as every page does when the key goes away.
#pragma once
#include "app/OpenDialogs.h"
#include "ui/MyCDialogEx.h"

class FPProcess : public MyCDialogEx {
    Q_OBJECT
  public:
    static constexpr UINT kTemplateId = 106;

    explicit FPProcess(QWidget* parent) : MyCDialogEx(kTemplateId, parent) {}

    // Called on every device state change and before the page is shown.
    void RefreshList() {}
    // The fingerprint list must be read again: back to the notice view.
    void ShowNoticeView() {}
    void ClearVerification() {}
    // The key went away: close what is open and forget what was shown.
    void ResetView() { m_openDialogs.CloseAll(); }
    OpenDialogs& Dialogs() { return m_openDialogs; }

  private:
    OpenDialogs m_openDialogs;
};
