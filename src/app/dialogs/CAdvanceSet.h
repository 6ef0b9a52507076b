// The advanced settings of a new account: TOTP or HOTP, SHA1 or SHA256, a
// period of 30 or 60 seconds (TOTP only; HOTP keeps 1) and 6 or 8 digits.
// The drawn close box in its corner is its OK: the values are taken when it
// is clicked, and only then. Closed in any other way (by the window manager,
// or by its owner) it keeps the values it was given, whatever the boxes show.
// Enter and Escape do nothing.
#pragma once
#include "ui/CSkinDialog.h"

class CMyComboBoxExt;
class CXColorStatic;

class CAdvanceSet : public CSkinDialog {
    Q_OBJECT
  public:
    static constexpr UINT kTemplateId = 120;
    enum : int {
        kIdTitle = 1068,
        kIdTypeLabel = 1069,
        kIdAlgorithmLabel = 1070,
        kIdPeriodLabel = 1071,
        kIdDigitsLabel = 1072,
        kIdType = 1105,
        kIdAlgorithm = 1106,
        kIdPeriod = 1107,
        kIdDigits = 1108,
    };

    CAdvanceSet(uint32_t type, uint32_t algorithm, uint32_t period, uint32_t digits,
                QWidget* parent);

    // 1 TOTP, 0 HOTP; 1 SHA1, 2 SHA256; seconds (1 for HOTP); 6 or 8. As
    // given until the dialog ends with OK.
    uint32_t m_nType;
    uint32_t m_nAlgorithm;
    uint32_t m_nPeriod;
    uint32_t m_nDigits;

  protected:
    bool OnInitDialog() override;
    void OnOK() override;
    // The corner picture takes the values, as OK.
    void OnCloseBox() override { OnOK(); }
    void OnPaint(QPainter& dc) override;

  private:
    void OnCbnSelchangeType();

    CMyComboBoxExt* m_cmbType;
    CMyComboBoxExt* m_cmbAlgorithm;
    CMyComboBoxExt* m_cmbPeriod;
    CMyComboBoxExt* m_cmbDigits;
    CXColorStatic* m_stcTitle;
    CXColorStatic* m_stcLabels[4];
};
