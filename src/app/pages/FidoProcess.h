// Page 2: the FIDO functions of the connected key. The main view sets or
// changes the PIN and resets the key; the passkey view, entered after a PIN
// check, lists the key's discoverable credentials, shows one and deletes
// one. Slow work runs in the touch dialog or in a worker that hands the page
// its own copy of the list by message; a result for a key that has gone
// (the generation changed) is dropped. The list's worker holds the key (the
// busy flag) until its read has ended; Back stops the read. While the worker
// waits for a key another program holds, the usage line says so.
#pragma once
#include <memory>

#include "app/common/OpenDialogs.h"
#include "app/common/PinSecret.h"
#include "app/common/WorkerThread.h"
#include "device/CredentialList.h"
#include "platform/WinTypes.h"
#include "ui/MyCDialogEx.h"

class CButtonEx;
class CMyListCtrl1;
class CXColorStatic;
class QDialog;
namespace tw {
class WindowMessage;
}

class FidoProcess : public MyCDialogEx {
    Q_OBJECT
  public:
    static constexpr UINT kTemplateId = 104;
    enum : int {
        kIdPin = 1015,
        kIdReset = 1016,
        kIdLog = 1089,
        kIdBack = 1095,
        kIdPasskeys = 1110,
        kIdNotice = 1117,
        kIdList = 1120,
        kIdUsage = 1124,
    };
    enum : int { kViewMain = 0, kViewPasskeys = 1 };
    // Columns of the passkey list: icon, two text lines, the delete mark.
    enum : int { kColumnIcon = 0, kColumnText = 1, kColumnMark = 2 };

    explicit FidoProcess(QWidget* parent);
    ~FidoProcess() override;

    // On every device state change: the PIN button's look by the key's PIN state.
    void RefreshPinButtons();
    // The key went away (or the program ends): close what is open, wait for
    // the worker, forget the passkeys.
    void ResetView();
    OpenDialogs& Dialogs() { return m_openDialogs; }

    int View() const { return m_nView; }
    // 1 once the page has seen or made a PIN (the change-PIN look).
    int PinFlag() const { return m_nPinFlag; }
    const CredentialList& Credentials() const { return *m_credentials; }
    QString UsageText() const;
    // Where row `row`'s delete mark is, in the list's coordinates.
    QRect MarkRect(int row) const;
    CMyListCtrl1* List() const { return m_list; }
    // An enumeration is under way (its list not yet taken or dropped).
    bool IsEnumerating() const { return m_enumJob != nullptr; }
    // The enumeration's worker still reads the key.
    bool IsReading() const { return m_enumWorker.IsStarted() && !m_enumWorker.HasFinished(); }

  protected:
    bool OnInitDialog() override;
    void paintEvent(QPaintEvent* event) override;

  private:
    struct EnumJob;
    struct CredentialsRead;

    void OnSetChangePin();
    void SetPin();
    void ChangePin();
    void OnReset();
    void OnPasskeys();
    void OnBack();
    void LogListHover();
    void OnListClick(const QPoint& point);
    void DeleteCredential(int row);
    LRESULT OnMessage(tw::WindowMessage& message);
    void OnCredentialsDone(CredentialsRead& read);
    void FillCredentialList();
    void SetView(int view);
    void ShowEnumerationFailure(uint32_t result);
    // After a reset: the key's information read again, or what is known kept.
    void ReadInfoAfterReset();
    // Set PIN refused because the key has a PIN (set by another program
    // since the key was read): the key read again, the page on Change PIN.
    void TakePinSetMeanwhile();
    // Forgets a pending enumeration, stops its read at its next step (its
    // wait for the key's lock at once) and waits for its worker (which
    // frees the key): a moment, whatever another program does.
    void StopEnumeration();

    // Runs a modal dialog as the page's open dialog.
    int RunDialog(class CSkinDialog& dialog);
    int Message(const QString& title, const QString& text, int errorLayout);

    CButtonEx* m_btnPin;
    CButtonEx* m_btnReset;
    int m_nPinFlag = 0;
    OpenDialogs m_openDialogs;
    CXColorStatic* m_stcNotice;
    CButtonEx* m_btnPasskeys;
    CMyListCtrl1* m_list;
    CButtonEx* m_btnBack;
    std::unique_ptr<CredentialList> m_credentials;
    CButtonEx* m_btnLog;
    CXColorStatic* m_stcUsage;
    uint32_t m_u4TotalSlots = 0;
    int m_nView = kViewMain;
    // The look the PIN button has: -1 none yet, else the PIN flag it shows.
    int m_nPinLook = -1;

    std::shared_ptr<EnumJob> m_enumJob;
    uint64_t m_u8EnumSerial = 0;
    WorkerThread m_enumWorker;
};
