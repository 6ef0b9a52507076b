// Adding one TOTP or HOTP account to the connected key: issuer, name and
// secret (Base32 or hexadecimal text), whether the key wants its button
// pressed for a code, and the advanced settings (type, algorithm, period,
// digits). An account with the same name and issuer as a cached one is
// overwritten only after the user agrees. On success the dialog ends with
// IDOK, m_nResult 0 and the finished record in m_NewAccount (with the first
// code unless the button is required); it stays open after a refused or
// failed add. Secrets are wiped from the box and from every buffer when the
// dialog ends.
#pragma once
#include <functional>

#include "app/common/OpenDialogs.h"
#include "app/monitor/ProcessGlobals.h"
#include "device/OtpAccount.h"
#include "ui/CSkinDialog.h"

class CButtonEx;
class CXColorStatic;
class QCheckBox;
class QLineEdit;
class SeedEdit;

class CAddAcount : public CSkinDialog {
    Q_OBJECT
  public:
    static constexpr UINT kTemplateId = 119;
    enum : int {
        kIdAdd = 1088,
        kIdAdvanced = 1089,
        kIdBack = 1095,
        kIdTitle = 1096,
        kIdIssuerLabel = 1097,
        kIdIssuer = 1098,
        kIdNameLabel = 1099,
        kIdName = 1100,
        kIdSecretLabel = 1101,
        kIdSecret = 1102,
        kIdButtonRequired = 1103,
        kIdSpare = 1106,
        kIdFormatLabel = 1114,
        kIdHexFormat = 1115,
    };
    // No result yet (also the result of Back and of a close).
    static constexpr uint32_t kNoResult = 0xFFFFFFFFu;

    explicit CAddAcount(QWidget* parent);
    ~CAddAcount() override;

    // 1 TOTP, 0 HOTP; 1 SHA1, 2 SHA256; seconds (1 for HOTP); 6 or 8.
    uint32_t m_nType = 1;
    uint32_t m_nAlgorithm = 1;
    uint32_t m_nPeriod = 30;
    uint32_t m_nDigits = 6;
    // 0: added (m_NewAccount holds it); kNoResult: nothing added; else the
    // device's result of the failed add.
    uint32_t m_nResult = kNoResult;
    OtpAccountRecord m_NewAccount{};
    // Seconds since 1970, as the page reads them (the system's clock
    // unless set): when the first code is asked for, so that the record
    // says when that code's period ends.
    std::function<int64_t()> m_clock;

    bool IsSecretPlaceholder() const;
    OpenDialogs& Dialogs() { return m_openDialogs; }

  protected:
    bool OnInitDialog() override;
    void OnCancel() override;
    void OnPaint(QPainter& dc) override;
    // Where "Require button" is drawn, beside its check; the hex check's
    // label starts at the same x.
    QRect RequireButtonTextRect() const;

  private:
    void OnBnClickedAdd();
    void OnBnClickedAdvanced();
    void ShowInvalidSeed();

    CButtonEx* m_btnAdd;
    CButtonEx* m_btnAdvanced;
    CButtonEx* m_btnBack;
    QLineEdit* m_editIssuer;
    QLineEdit* m_editName;
    SeedEdit* m_editSecret;
    QCheckBox* m_chkButtonRequired;
    QCheckBox* m_chkHexFormat;
    CXColorStatic* m_stcTitle;
    CXColorStatic* m_stcIssuerLabel;
    CXColorStatic* m_stcNameLabel;
    CXColorStatic* m_stcSecretLabel;
    CXColorStatic* m_stcSpare;
    CXColorStatic* m_stcFormatLabel;
    OpenDialogs m_openDialogs;
    // The key the dialog was opened for: a change means stop.
    DevGeneration m_generation;
};
