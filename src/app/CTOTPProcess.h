// Page 6: TOTP accounts.
// Until the page is built it is an empty page in its slot; what the main
// window calls on it is here, and ResetView-style calls close the dialogs it
// has open, as every page does when the key goes away.
#pragma once
#include "app/OpenDialogs.h"
#include "ui/MyCDialogEx.h"

class CTOTPProcess : public MyCDialogEx {
    Q_OBJECT
  public:
    static constexpr UINT kTemplateId = 118;

    explicit CTOTPProcess(QWidget* parent) : MyCDialogEx(kTemplateId, parent) {}

    // Started once the pages exist.
    void StartTimers() {}
    // Accounts are to be read when the page is next shown (mode 0), or
    // cleared now (mode -1); the pending read runs when the page is shown.
    void SetPendingReload(int mode) {}
    void ReloadAccounts(int mode) {}
    void RunPendingReload() {}
    // The key went away: close what is open and forget what was shown.
    void ResetView() { m_openDialogs.CloseAll(); }
    OpenDialogs& Dialogs() { return m_openDialogs; }

  private:
    OpenDialogs m_openDialogs;
};
