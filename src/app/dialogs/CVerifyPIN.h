// Asks for the key's PIN before an operation that needs it. OK (or Enter in
// the edit or on the button) accepts a PIN of at least 4 characters and at
// most 63 bytes. A shorter one leaves the dialog open as it is; a longer one
// is refused whole with the reason under the edit. The edit is emptied
// whenever the dialog ends; the accepted PIN is kept as UTF-8 for the device
// API and wiped with the dialog.
#pragma once
#include "app/common/PinSecret.h"
#include "app/dialogs/BackdropDialog.h"

class CButtonEx;
class CXColorStatic;
class QLabel;
class QLineEdit;

class CVerifyPIN : public BackdropDialog {
    Q_OBJECT
  public:
    static constexpr UINT kTemplateId = 116;
    enum : int {
        kIdTitle = 1068,
        kIdEdit = 1073,
        kIdOk = 1074,
        kIdIconFrame = 1075,
        kIdSpare = 1076,
        kIdMessage = 1041,
    };
    // The shortest PIN the dialog passes on.
    static constexpr int kMinChars = 4;

    explicit CVerifyPIN(QWidget* parent);

    // Valid after IDOK.
    const Utf8Secret& Pin() const { return m_pin; }
    // Why the last PIN was refused (empty when none was).
    QString MessageText() const;

    void done(int result) override;

  protected:
    bool OnInitDialog() override;
    void OnOK() override;
    void OnPaint(QPainter& dc) override;
    bool PreTranslateMessage(QKeyEvent* event, QWidget* target) override;

  private:
    CXColorStatic* m_stcTitle;
    CXColorStatic* m_stcIconFrame;
    CXColorStatic* m_stcSpare;
    CButtonEx* m_btnOk;
    QLineEdit* m_edtPin;
    QLabel* m_stcMessage;
    Utf8Secret m_pin;
};
