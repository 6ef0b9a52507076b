// Asks for the name of a fingerprint before it is enrolled. "Next" ends with
// OK and the name, "Cancel" or the close box with IDCANCEL. Only keys that
// enrol through the maker's fingerprint commands are asked, so the name is
// held to their field: at most 16 bytes of UTF-8, whole characters.
#pragma once
#include "app/dialogs/BackdropDialog.h"
#include "device/DevInfoBlock.h"

class CButtonEx;
class CXColorStatic;
class QLineEdit;

class CFPAddAlias : public BackdropDialog {
    Q_OBJECT
  public:
    static constexpr UINT kTemplateId = 114;
    enum : int {
        kIdName = 1064,
        kIdNext = 1067,
        kIdTitle = 1068,
        kIdCancel = 1069,
        kIdNotice = 1070,
        kIdLabel = 1071,
    };
    static constexpr int kMaxNameBytes = FP_VENDOR_NAME_MAX;

    // `count`: the fingerprints already on the key (the proposed name is the next one).
    CFPAddAlias(int count, QWidget* parent);

    QString Name() const { return m_strName; }

  protected:
    bool OnInitDialog() override;
    void showEvent(QShowEvent* event) override;

  private:
    void OnNext();

    CButtonEx* m_btnNext;
    CButtonEx* m_btnCancel;
    CXColorStatic* m_stcTitle;
    CXColorStatic* m_stcNotice;
    CXColorStatic* m_stcLabel;
    QLineEdit* m_edtName;
    int m_nCount;
    QString m_strName;
};
