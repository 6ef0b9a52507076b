// The about box: the program's icon, its name and version, and OK.
#pragma once
#include <QDialog>

#include "platform/WinTypes.h"

class CAboutDlg : public QDialog {
    Q_OBJECT
  public:
    static constexpr UINT kTemplateId = 100;
    explicit CAboutDlg(QWidget* parent);
};
