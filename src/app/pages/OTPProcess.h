// Page 3: the key's keyboard HOTP slot. "Configure" opens the configuration
// dialog; "Delete" erases the slot after a question; the numeric-keypad
// option (kept hidden, as the page has always had it) switches how the key
// types its codes. The slot's state comes from the device information, which
// this page and its dialog update after their own writes. Each action takes
// the key (KeyTurn; the configuration for its whole dialog), or says why not
// while another page's operation holds it.
#pragma once
#include "app/common/OpenDialogs.h"
#include "ui/MyCDialogEx.h"

class CButtonEx;
class QCheckBox;

class OTPProcess : public MyCDialogEx {
    Q_OBJECT
  public:
    static constexpr UINT kTemplateId = 105;
    enum : int { kIdDelete = 1017, kIdConfigure = 1018, kIdKeypad = 1111 };

    explicit OTPProcess(QWidget* parent);

    // On every device state change and before the page is shown: the
    // buttons' pictures, and delete enabled exactly while a seed is there.
    void RefreshButtons();
    // The keypad option from the device information.
    void UpdateKeypadCheck();
    // The key went away: close the dialog that is open.
    void CloseOpenDialog() { m_openDialogs.CloseAll(); }
    OpenDialogs& Dialogs() { return m_openDialogs; }

  protected:
    bool OnInitDialog() override;
    bool PreTranslateMessage(QKeyEvent* event, QWidget* target) override;
    void paintEvent(QPaintEvent* event) override;

  private:
    void OnBnClickedConfigure();
    void OnBnClickedDelete();
    void OnBnClickedKeypad();

    CButtonEx* m_btnDelete;
    CButtonEx* m_btnConfigure;
    OpenDialogs m_openDialogs;
    QCheckBox* m_chkKeypad;
};
