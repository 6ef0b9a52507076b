#include "app/window/CTokenWardenApp.h"

#include "app/dialogs/SystemMessageBox.h"
#include "app/window/CTokenWardenDlg.h"

bool CTokenWardenApp::InitInstance() {
    // A lock that cannot be made at all does not stop the program.
    if (m_instance.Acquire() == SingleInstance::kAlreadyRuns) {
        ShowSystemMessageBox(nullptr, QMessageBox::NoIcon, QStringLiteral("TokenWarden"),
                             QStringLiteral("Application has already running!"));
        return false;
    }
    CTokenWardenDlg dialog(nullptr);
    dialog.DoModal();
    return false;
}
