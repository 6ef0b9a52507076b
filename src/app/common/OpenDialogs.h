// The modal dialogs a page has open, so that they can be closed when the key
// goes away: the last opened first, as they are stacked on screen. Pages
// note every modal dialog they run here.
#pragma once
#include <QDialog>
#include <QPointer>
#include <functional>
#include <vector>

class OpenDialogs {
  public:
    // Runs `exec` (which shows `dialog` modally and returns its result) with
    // the dialog noted as open.
    int Run(QDialog* dialog, const std::function<int()>& exec);
    // Closes every open dialog, top first. Each one's modal loop ends as if
    // it had been cancelled.
    void CloseAll();
    int Count() const;

  private:
    std::vector<QPointer<QDialog>> m_dialogs;
};
