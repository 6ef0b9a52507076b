/*
 * Keeps weak pointers to the modal dialogs now running. Run notes one for the length of its exec
 * call, CloseAll rejects them newest first, and Count counts those still alive. QPointer entries
 * turn null when a dialog is destroyed, so dead entries are skipped and swept.
 */
#include "app/common/OpenDialogs.h"

#include <algorithm>

int OpenDialogs::Run(QDialog* dialog, const std::function<int()>& exec) {
    m_dialogs.emplace_back(dialog);
    const int result = exec();
    // Sweeps this dialog and any entry whose dialog was destroyed meanwhile, wherever they sit in
    // the list.
    m_dialogs.erase(std::remove_if(m_dialogs.begin(), m_dialogs.end(),
                                   [dialog](const QPointer<QDialog>& open) {
                                       return open.isNull() || open == dialog;
                                   }),
                    m_dialogs.end());
    return result;
}

void OpenDialogs::CloseAll() {
    // A copy: closing ends nested loops, whose Run calls edit the list.
    const std::vector<QPointer<QDialog>> open(m_dialogs.rbegin(), m_dialogs.rend());
    for (const QPointer<QDialog>& dialog : open)
        if (dialog) dialog->reject();
}

// Counts only living dialogs; entries of destroyed ones stay until some Run returns.
int OpenDialogs::Count() const {
    return static_cast<int>(std::count_if(m_dialogs.begin(), m_dialogs.end(),
                                          [](const QPointer<QDialog>& d) { return !d.isNull(); }));
}
