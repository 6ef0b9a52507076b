// How the user wants to prove who they are before a fingerprint operation:
// with the PIN (option 1) or with a fingerprint (option 2). Closing the
// dialog by its close box chooses nothing (option 0, IDCANCEL).
#pragma once
#include "app/dialogs/BackdropDialog.h"

class CButtonEx;
class CXColorStatic;

class CVerifyOpion : public BackdropDialog {
    Q_OBJECT
  public:
    static constexpr UINT kTemplateId = 115;
    enum : int { kIdTitle = 1068, kIdPinOption = 1072, kIdFingerprintOption = 1073 };
    enum : int { kChoiceNone = 0, kChoicePin = 1, kChoiceFingerprint = 2 };

    explicit CVerifyOpion(QWidget* parent);

    int Choice() const { return m_nChoice; }

  protected:
    bool OnInitDialog() override;

  private:
    void Choose(int choice);

    CButtonEx* m_btnPin;
    CButtonEx* m_btnFingerprint;
    CXColorStatic* m_stcTitle;
    int m_nChoice = kChoiceNone;
};
