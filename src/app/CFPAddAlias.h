// Asks for the name of a fingerprint before it is enrolled. "Next" ends with
// OK and the name (at most 16 characters), "Cancel" or the close box with
// IDCANCEL.
#pragma once
#include "app/BackdropDialog.h"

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
    static constexpr int kMaxNameChars = 16;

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
