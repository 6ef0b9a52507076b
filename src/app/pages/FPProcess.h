// Page 4, for keys with a fingerprint sensor: the fingerprints on the key,
// added (with a name), verified, renamed in place and deleted. Changes need
// the user verified (PIN or fingerprint); the page keeps the key's token
// for 25 s after its last use, so that several operations in a row ask once.
#pragma once
#include <QLineEdit>
#include <QTimer>
#include <functional>

#include "app/common/OpenDialogs.h"
#include "app/pages/FpVerification.h"
#include "device/DevInfoBlock.h"
#include "ui/MyCDialogEx.h"

class CButtonEx;
class CMyListCtrl;
class CSkinDialog;
class CXColorStatic;

// The in-place rename edit: says when it loses the focus, and why.
class FpRenameEdit : public QLineEdit {
    Q_OBJECT
  public:
    using QLineEdit::QLineEdit;

  signals:
    void focusLost(Qt::FocusReason reason);

  protected:
    void focusOutEvent(QFocusEvent* event) override;
};

class FPProcess : public MyCDialogEx {
    Q_OBJECT
  public:
    static constexpr UINT kTemplateId = 106;
    enum : int {
        kIdAdd = 1018,
        kIdVerify = 1019,
        kIdList = 1063,
        kIdRename = 1064,
        kIdTitle = 1108,
        kIdNotice = 1109,
        kIdContinue = 1110,
    };
    enum : int { kViewNotice = 1, kViewList = 2 };
    enum : int { kColumnName = 0, kColumnMark = 1 };
    // What the page's verification step gives.
    enum : int { kVerified = 0, kRefused = 1 };

    explicit FPProcess(QWidget* parent);

    // On every device state change and before the page is shown.
    void RefreshList();
    // Before the page is shown. `changedElsewhere`: another page changed
    // the key (PIN, reset), so the verification goes too. A list that may
    // differ from the key's brings the notice view, whose "Continue" reads
    // it again.
    void BeforeShowing(bool changedElsewhere);
    // The fingerprint list must be read again: back to the notice view.
    void ShowNoticeView();
    void ShowListView();
    void ClearVerification() { m_verification.Clear(); }
    // The key went away (or the program ends): close what is open, forget
    // the verification.
    void ResetView();
    OpenDialogs& Dialogs() { return m_openDialogs; }

    int View() const { return m_nView; }
    FpVerification& Verification() { return m_verification; }
    CMyListCtrl* List() const { return m_list; }
    FpRenameEdit* RenameEdit() const { return m_edtRename; }
    QRect MarkRect(int row) const;
    QRect NameRect(int row) const;

  protected:
    bool OnInitDialog() override;
    void paintEvent(QPaintEvent* event) override;
    bool PreTranslateMessage(QKeyEvent* event, QWidget* target) override;

  private:
    void OnAdd();
    void OnVerify();
    void OnContinue();
    void OnListDblClk(const QPoint& point);
    void OnRenameDone();
    void OnListClick(const QPoint& point);
    void DeleteFingerprint(int row);

    int LoadList();
    // -2 PIN blocked, -1 fingerprint locked, 1 no verification needed, else
    // 0; kInfoHeldElsewhere: another program holds the key (told).
    enum : int { kInfoHeldElsewhere = -3 };
    int CheckFpInfo();
    int EnsureVerified(int loadFlag);
    // The key's list read again with the token; a list the page made up
    // itself is replaced by it. A read that fails leaves the list stale; one
    // that finds the key held by another program changes nothing and
    // extends nothing.
    uint32_t ReadList();
    // The read itself, with `token`; the verification is not touched.
    uint32_t ReadListWith(const FpVerifyState& token);
    // After a change the key made (a delete, a rename, an enrolment): the
    // list shows it at once, from what the page knows the key did, and is
    // read again; a key that another program holds is read once it is free
    // (OnReread), without a word, for the change is made. Any other failure
    // of the read is told.
    void ReadAfterChange();
    // The read put off by a held key, tried without waiting for the key's
    // lock, every kRereadMs while nothing else has the key and no rename is
    // being typed, until the key answers or goes (or a CTAP 2.1 key's
    // token has lapsed: then "Continue" reads it).
    void OnReread();
    // A failed device call that used the verification: the use extended
    // nothing, and a key that refused it for want of a verification is
    // asked with a new one next time.
    void TakeRefusal(uint32_t result);
    // Makes a change the verification authorises (a delete, a rename), once:
    // the page never makes a device call again by itself. A change that
    // fails extends nothing; a key that refuses it for want of a
    // verification (another program took a PIN token since, which ends ours;
    // the key's hold of a matched finger ran out) has the page's cleared, so
    // the next change asks for a new one.
    using VerifiedChange = std::function<uint32_t(const FpVerifyState& token)>;
    uint32_t ChangeVerified(const VerifiedChange& change);
    // An enrolment the key made at `templateId` with `name`, in the list
    // until the key's own is read.
    void NoteEnrolment(uint8_t templateId, const QString& name);
    // The key refused an enrolment: its list is read again, so the next add
    // picks a slot that is free on the key.
    void AfterRefusedEnrolment(uint32_t result);
    void HideRename();
    // The template id of the row chosen before the verification, or, when the
    // list was a guess the verification replaced, the id the key gives it.
    uint8_t TemplateIdAfterVerification(int row, uint8_t chosen, bool guessed) const;

    int RunDialog(CSkinDialog& dialog);
    int Message(const QString& title, const QString& text, int errorLayout);

    CButtonEx* m_btnAdd;
    CButtonEx* m_btnVerify;
    CMyListCtrl* m_list;
    OpenDialogs m_openDialogs;
    FpRenameEdit* m_edtRename;
    int m_nRenameRow = -1;
    uint8_t m_u1RenameTemplateId = 0;
    bool m_bRenameMoved = false;
    // A rename is being carried out: the edit's focus changes are its own.
    bool m_bRenaming = false;
    FpVerification m_verification;
    CXColorStatic* m_stcTitle;
    CXColorStatic* m_stcNotice;
    CButtonEx* m_btnContinue;
    int m_nView = kViewNotice;
    // The list holds an entry written here after an enrolment the key's list
    // could not be read for (no token): its template id is a guess.
    bool m_bListProvisional = false;
    // The list may differ from the key's: its last read failed, or another
    // page changed the key. "Continue" reads it again.
    bool m_bListStale = false;
    // The read after a change that met a held key, and the key it is for.
    QTimer m_rereadTimer;
    uint32_t m_u4RereadGeneration = 0;
};
