// One passkey's details, each in a read-only box the user can select and
// copy: relying party, display name, user name, and the user id and the
// credential id in hexadecimal. Every field is read only as far as its
// length says, and never past its record field.
#pragma once
#include <QByteArray>

#include "device/CredentialList.h"
#include "ui/CSkinDialog.h"

class CButtonEx;
class CXColorStatic;
class ElidingLineEdit;
class QLabel;
class QPlainTextEdit;

class CPasskeyDetail : public CSkinDialog {
    Q_OBJECT
  public:
    static constexpr UINT kTemplateId = 268;
    enum : int {
        kIdOk = 1056,
        kIdTitle = 1058,
        kIdRpLabel = 1125,
        kIdDisplayNameLabel = 1126,
        kIdUserNameLabel = 1127,
        kIdUserIdLabel = 1128,
        kIdCredIdLabel = 1129,
        kIdUserId = 1137,
        kIdCredId = 1138,
        kIdRp = 1139,
        kIdDisplayName = 1140,
        kIdUserName = 1141,
    };

    explicit CPasskeyDetail(QWidget* parent);

    // Before DoModal.
    void SetCredential(const CredentialRecord& record);

    // What each box shows, by its id.
    QString FieldText(int id) const;

    // The most lines a hexadecimal box shows; a longer id scrolls by lines.
    static constexpr int kMaxHexLines = 8;

  protected:
    bool OnInitDialog() override;

  private:
    // Boxes as high as their text, labels beside their first lines, the
    // button and the dialog's height following.
    void LayOut();

    CButtonEx* m_btnOk;
    CXColorStatic* m_stcTitle;
    QLabel* m_labels[5];
    QString m_strRpId, m_strDisplayName, m_strUserName, m_strUserId, m_strCredId;
    ElidingLineEdit* m_edtRp;
    ElidingLineEdit* m_edtDisplayName;
    ElidingLineEdit* m_edtUserName;
    QPlainTextEdit* m_edtUserId;
    QPlainTextEdit* m_edtCredId;
};

// A field of a credential record: its first `length` bytes, never more than
// the field holds.
QByteArray CredentialField(const uint8_t (&field)[CRED_FIELD_CAPACITY], uint32_t length);
