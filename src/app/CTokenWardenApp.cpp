#include "app/CTokenWardenApp.h"

#include "app/CTokenWardenDlg.h"
#include "app/SystemMessageBox.h"

bool CTokenWardenApp::InitInstance(DeviceApiTable api) {
    // A lock that cannot be made at all does not stop the program.
    if (m_instance.Acquire() == SingleInstance::kAlreadyRuns) {
        ShowSystemMessageBox(nullptr, QMessageBox::NoIcon, QStringLiteral("TokenWarden"),
                             QStringLiteral("Application has already running!"));
        return false;
    }
    CTokenWardenDlg dialog(nullptr, std::move(api));
    dialog.DoModal();
    return false;
}
