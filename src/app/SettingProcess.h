// Page 5: the key's interfaces and options.
// Until the page is built it is an empty page in its slot; what the main
// window calls on it is here, and ResetView-style calls close the dialogs it
// has open, as every page does when the key goes away.
#pragma once
#include "app/OpenDialogs.h"
#include "ui/MyCDialogEx.h"

class SettingProcess : public MyCDialogEx {
    Q_OBJECT
  public:
    static constexpr UINT kTemplateId = 107;

    explicit SettingProcess(QWidget* parent) : MyCDialogEx(kTemplateId, parent) {}

    // The key went away: close the dialog that is open.
    void CloseOpenDialog() { m_openDialogs.CloseAll(); }
    OpenDialogs& Dialogs() { return m_openDialogs; }

  private:
    OpenDialogs m_openDialogs;
};
