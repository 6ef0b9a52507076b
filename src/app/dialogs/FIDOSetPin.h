// The two dialogs that take a new FIDO PIN: FIDOSetPin for a key without a
// PIN, FIDOChangePin (which also takes the current PIN) for a key with one.
// Both hold the new PIN to the key's rules (PinRules.h) and say inside the
// dialog why one was refused; they make no device call. On OK the PINs are
// in the dialog as UTF-8, wiped with it; every edit is emptied whenever the
// dialog ends.
#pragma once
#include "app/common/PinSecret.h"
#include "ui/CSkinDialog.h"

class CButtonEx;
class CHyperlinkStatic;
class CXColorStatic;
class QLabel;
class QLineEdit;

class PinDialogBase : public CSkinDialog {
    Q_OBJECT
  public:
    // Controls both dialogs have.
    enum : int {
        kIdNewLabel = 1036,
        kIdConfirmLabel = 1037,
        kIdNewEdit = 1038,
        kIdConfirmEdit = 1039,
        kIdHeading = 1040,
        kIdMessage = 1041,
        kIdRulesLink = 1119,
    };

    // Valid after IDOK.
    const Utf8Secret& NewPin() const { return m_newPin; }
    // The refusal shown, empty while none is.
    QString MessageText() const;
    bool IsRulesLinkShown() const;

    void done(int result) override;

  protected:
    // What differs between the two dialogs: ids, texts and places.
    struct Layout {
        int idBack = 0, idConfirm = 0;
        int idCurrentLabel = 0, idCurrentEdit = 0;  // 0 in the set-PIN dialog
        QString heading, confirmCaption, editFace;
        int newY = 0, confirmY = 0, labelHeight = 0, messageY = 0;
        QList<int> underlines;
    };
    PinDialogBase(UINT templateId, Layout layout, QWidget* parent);

    bool OnInitDialog() override;
    void OnPaint(QPainter& dc) override;
    bool PreTranslateMessage(QKeyEvent* event, QWidget* target) override;
    // Confirm: checks the PINs; accepted, they are kept and the dialog ends
    // with OK.
    void OnConfirm();
    // The rules link continues the message's last line, on its baseline
    // (or starts the next line when the last one is full).
    void PlaceRulesLink();
    // The current PIN, passed on as typed (the change dialog only).
    virtual bool TakeCurrentPin() { return true; }

    QLineEdit* m_edtCurrent = nullptr;
    CXColorStatic* m_stcCurrent = nullptr;

  private:
    void ShowRefusal(const QString& text, bool withLink);

    Layout m_layout;
    CButtonEx* m_btnBack;
    CButtonEx* m_btnConfirm;
    CXColorStatic* m_stcNew;
    CXColorStatic* m_stcConfirm;
    CXColorStatic* m_stcHeading;
    QLabel* m_stcMessage;
    QLineEdit* m_edtNew;
    QLineEdit* m_edtConfirm;
    CHyperlinkStatic* m_lnkRules;
    Utf8Secret m_newPin;
};

class FIDOSetPin : public PinDialogBase {
    Q_OBJECT
  public:
    static constexpr UINT kTemplateId = 109;
    enum : int { kIdBack = 1034, kIdSetPin = 1035 };
    explicit FIDOSetPin(QWidget* parent);

  private:
    static Layout SetPinLayout();
};

class FIDOChangePin : public PinDialogBase {
    Q_OBJECT
  public:
    static constexpr UINT kTemplateId = 113;
    enum : int { kIdBack = 1060, kIdChange = 1061, kIdCurrentLabel = 1042, kIdCurrentEdit = 1043 };
    explicit FIDOChangePin(QWidget* parent);

    // Valid after IDOK.
    const Utf8Secret& CurrentPin() const { return m_currentPin; }

    void done(int result) override;

  protected:
    bool TakeCurrentPin() override;

  private:
    static Layout ChangePinLayout();
    Utf8Secret m_currentPin;
};
