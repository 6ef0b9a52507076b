/*
 * Runs the fingerprint page: a notice view whose Continue button verifies the user and reads the
 * key's list, and a list view where fingerprints are added, checked, renamed in place and deleted.
 * Each action takes the key through KeyTurn and a DevGeneration. After every dialog it gives up if
 * the key changed. EnsureVerified obtains a PIN or fingerprint token, which is kept in
 * m_verification for the device calls. After a change, the shared list in g_blkDevInfo is patched
 * here at once and then read again through ReadAfterChange. A read put off by a key that another
 * program holds is retried by m_rereadTimer. m_bListProvisional and m_bListStale record how far
 * the shown list can be trusted.
 */
#include "app/pages/FPProcess.h"

#include <QFocusEvent>
#include <QPainter>
#include <algorithm>
#include <cstring>

#include "app/common/KeyTurn.h"
#include "app/common/PageDialogs.h"
#include "app/common/PageMessages.h"
#include "app/common/TextConvert.h"
#include "app/common/Utf8ByteLimit.h"
#include "app/dialogs/CFPAddAlias.h"
#include "app/dialogs/CFPConfirm.h"
#include "app/dialogs/CPostMsg.h"
#include "app/dialogs/CVerifyOpion.h"
#include "app/dialogs/CVerifyPIN.h"
#include "app/monitor/DeviceApiTable.h"
#include "app/monitor/ProcessGlobals.h"
#include "device/DevTypes.h"
#include "device/KeyLockWait.h"
#include "runtime/KaLog.h"
#include "ui/BitmapIds.h"
#include "ui/CButtonEx.h"
#include "ui/CMyListCtrl.h"
#include "ui/CXColorStatic.h"
#include "ui/DialogTemplate.h"
#include "ui/UiColor.h"
#include "ui/UiFont.h"

namespace {

// Title of the error messages; their text says what failed.
const QString kError = QStringLiteral("Error");
// How often a list read put off by a held key is tried again.
constexpr int kRereadMs = 200;
// The key made a change but its list could not be read again, or it refused
// a change.
const QString kOperationFailed = QStringLiteral("Operation failed!");

// Leaves the flag set for the length of a scope.
class FlagScope {
  public:
    // Sets the flag on construction and clears it on destruction, on every return path; it clears
    // to false, not to the flag's earlier value.
    explicit FlagScope(bool& flag) : m_flag(flag) { m_flag = true; }
    ~FlagScope() { m_flag = false; }

  private:
    bool& m_flag;
};

// Display text of an entry, shared by the list rows and the delete question.
QString EntryName(const FpEntry& entry) {
    // At most the field's 32 bytes, terminated or not; the key's field may
    // have cut the name inside its last character.
    return CutUtf8Text(entry.name, static_cast<int>(strnlen(entry.name, FP_NAME_MAX)));
}

// Returns the first entry with this template id, or nullptr; the pointer points into `list`
// itself.
FpEntry* FindEntry(FpList& list, uint8_t templateId) {
    // A count above FP_LIST_MAX is taken as FP_LIST_MAX, so a bad count from the key never reads
    // past the array.
    const int count = list.count < FP_LIST_MAX ? list.count : FP_LIST_MAX;
    for (int i = 0; i < count; ++i)
        if (list.entries[i].templateId == templateId) return &list.entries[i];
    return nullptr;
}

}  // namespace

// The base handling runs first; the page then gets the reason and decides whether the loss commits
// the rename.
void FpRenameEdit::focusOutEvent(QFocusEvent* event) {
    QLineEdit::focusOutEvent(event);
    emit focusLost(event->reason());
}

// Rectangles are fixed here, but ShowNoticeView recomputes the notice controls from the client
// area, and PlaceNameEdit moves the rename edit over a row when a rename starts.
FPProcess::FPProcess(QWidget* parent) : MyCDialogEx(kTemplateId, parent), m_verification(this) {
    m_btnAdd = tw::AddControl<CButtonEx>(this, kIdAdd, QRect(385, 18, 43, 45));
    m_btnVerify = tw::AddControl<CButtonEx>(this, kIdVerify, QRect(437, 18, 43, 45));
    m_list = tw::AddControl<CMyListCtrl>(this, kIdList, QRect(43, 72, 446, 332));
    m_edtRename = tw::AddControl<FpRenameEdit>(this, kIdRename, QRect(0, 0, 100, 20));
    m_stcTitle = tw::AddControl<CXColorStatic>(this, kIdTitle, QRect(100, 120, 400, 50),
                                               "Manage Fingerprint");
    m_stcNotice =
        tw::AddControl<CXColorStatic>(this, kIdNotice, QRect(100, 170, 400, 50),
                                      "Add and delete fingerprints saved on your security key!");
    m_btnContinue =
        tw::AddControl<CButtonEx>(this, kIdContinue, QRect(100, 220, 100, 40), "Continue");

    // A repeating timer, started only by ReadAfterChange and stopped by a finished read, by
    // OnReread or by ResetView.
    m_rereadTimer.setParent(this);
    m_rereadTimer.setInterval(kRereadMs);
    connect(&m_rereadTimer, &QTimer::timeout, this, [this] { OnReread(); });

    connect(m_btnAdd, &CButtonEx::clicked, this, [this] { OnAdd(); });
    connect(m_btnVerify, &CButtonEx::clicked, this, [this] { OnVerify(); });
    connect(m_btnContinue, &CButtonEx::clicked, this, [this] { OnContinue(); });
    connect(m_list, &ReportList::clicked, this, [this](const QPoint& p) { OnListClick(p); });
    connect(m_list, &ReportList::doubleClicked, this, [this](const QPoint& p) { OnListDblClk(p); });
    // Enter in the edit commits (also where the page's key filter does not see it).
    connect(m_edtRename, &QLineEdit::returnPressed, this, [this] { OnRenameDone(); });
    // Any other focus loss (a click elsewhere in the page, Tab) commits what was typed.
    connect(m_edtRename, &FpRenameEdit::focusLost, this, [this](Qt::FocusReason reason) {
        // Focus that goes to another window (one of our dialogs, or another
        // program) comes back: the edit stays open until the user leaves it.
        if (reason == Qt::ActiveWindowFocusReason || reason == Qt::PopupFocusReason) return;
        OnRenameDone();
    });
}

// Styles the controls, then shows the list view only if a verification is already held, since
// Continue would otherwise have to obtain one.
bool FPProcess::OnInitDialog() {
    MyCDialogEx::OnInitDialog();
    m_btnAdd->SetColorStyle(0);
    m_btnAdd->SetBitmaps(bmp::kAddFingerprint, RGB(255, 255, 255), bmp::kAddFingerprint,
                         RGB(255, 255, 255));
    m_btnVerify->SetColorStyle(0);
    m_btnVerify->SetBitmaps(bmp::kVerifyFingerprint, RGB(255, 255, 255), bmp::kVerifyFingerprint,
                            RGB(255, 255, 255));
    m_list->SetRowHeight(30);
    // Name column first and the narrow "×" column second; the column indices are what the hit
    // tests compare against.
    m_list->InsertColumn(kColumnName, QString(), 420);
    m_list->InsertColumn(kColumnMark, QString(), 28);

    // Stays hidden until a double-click on a name.
    m_edtRename->hide();
    m_edtRename->setFont(CMyListCtrl::NameFont());
    m_edtRename->setFrame(false);
    QPalette palette = m_edtRename->palette();
    palette.setColor(QPalette::Text, tw::ToQColor(0xFAB432));
    palette.setColor(QPalette::Base, tw::ToQColor(0xE6E6E6));
    m_edtRename->setPalette(palette);

    m_stcTitle->SetTextColor(0xFAB432);
    // The static sets the weight from its bold flag, whatever the font says.
    m_stcTitle->SetBold(1);
    m_stcTitle->SetFont(tw::MakePointFont(QStringLiteral("Tahoma"), 16, tw::FW_BOLD));
    m_stcNotice->SetTextColor(0x8B8B8B);
    m_stcNotice->SetFont(tw::MakePointFont(QStringLiteral("Tahoma"), 9));
    m_btnContinue->SetColorStyle(0);
    m_btnContinue->SetFontSize(14);

    // With no token the key's list cannot be trusted yet, so the user starts from the notice view.
    if (m_verification.empty())
        ShowNoticeView();
    else
        ShowListView();
    RefreshList();
    return true;
}

// ---- views

void FPProcess::ShowNoticeView() {
    // An open rename edit is dropped without committing, so it does not stay over the hidden list.
    HideRename();
    m_btnAdd->hide();
    m_btnVerify->hide();
    m_list->hide();
    const QRect client = rect();
    // Stacked 50 px apart. With the client area at the origin this gives title y 120, notice y 170
    // and button y 220, the same as the constructor's rectangles.
    m_stcTitle->setGeometry(client.left() + 100, client.top() + 120, client.width() - 100, 50);
    m_stcNotice->setGeometry(m_stcTitle->geometry().translated(0, 50));
    m_btnContinue->setGeometry(m_stcNotice->x(), m_stcNotice->y() + 50, 100, 40);
    m_stcTitle->show();
    m_stcNotice->show();
    m_btnContinue->show();
    m_nView = kViewNotice;
    update();
}

void FPProcess::ShowListView() {
    m_nView = kViewList;
    m_btnAdd->show();
    m_btnVerify->show();
    m_list->show();
    m_stcTitle->hide();
    m_stcNotice->hide();
    m_btnContinue->hide();
    update();
}

// Fills the page white; only the list view gets the 2 px frame.
void FPProcess::paintEvent(QPaintEvent*) {
    QPainter dc(this);
    dc.fillRect(rect(), Qt::white);
    if (m_nView != kViewList) return;
    dc.setPen(QPen(tw::ToQColor(0xEBEBEB), 2));
    // Two pixels outside the list's rectangle on each side: the list spans (43,72)-(488,403).
    dc.drawRect(QRect(QPoint(41, 70), QPoint(490, 405)));
}

// Rebuilds every row from the shared list, so row i is always entry i; the click, double-click and
// delete handlers index the list by row.
void FPProcess::RefreshList() {
    m_list->DeleteAllItems();
    const FpList& list = g_blkDevInfo.FpList;
    const int count = list.count < FP_LIST_MAX ? list.count : FP_LIST_MAX;
    for (int i = 0; i < count; ++i) {
        const int row = m_list->InsertItem(i, EntryName(list.entries[i]));
        m_list->SetItemText(row, kColumnMark, QStringLiteral(u"×"));
    }
    // Verification is only offered when at least one fingerprint is listed.
    m_btnVerify->setEnabled(count != 0);
}

// A stale list sends the user back to the notice view, but the rows are still rebuilt from what is
// held.
void FPProcess::BeforeShowing(bool changedElsewhere) {
    if (changedElsewhere) {
        m_verification.Clear();
        m_bListStale = true;
    }
    if (m_bListStale) ShowNoticeView();
    RefreshList();
}

QRect FPProcess::MarkRect(int row) const {
    return m_list->GetSubItemRect(row, kColumnMark);
}

QRect FPProcess::NameRect(int row) const {
    return m_list->GetSubItemRect(row, kColumnName);
}

// Dialogs run through m_openDialogs so ResetView can close any that are open when the key goes.
int FPProcess::RunDialog(CSkinDialog& dialog) {
    return RunPageDialog(m_openDialogs, dialog);
}

int FPProcess::Message(const QString& title, const QString& text, int errorLayout) {
    return ShowPageMessage(this, m_openDialogs, title, text, errorLayout);
}

// ---- verification

int FPProcess::CheckFpInfo() {
    // A blocked PIN is known without asking the key and is checked first.
    if (g_blkDevInfo.m_u1PinBlocked == 1) return -2;
    uint32_t info = 0, retries = 0, flag = 0;
    // A failed call is logged by the device layer, with its name.
    const uint32_t r = CurrentDeviceApi()->FidoFpGetInfo(g_hDevice, &info, &retries, &flag);
    if (KeyHeldElsewhere(this, m_openDialogs, r)) return kInfoHeldElsewhere;
    // A failed query gives 0, which makes EnsureVerified ask for a verification.
    if (r != 0) return 0;
    // No retries left means the fingerprint is locked (-1); otherwise flag 1 means no verification
    // is needed.
    if (retries == 0) return -1;
    if (flag == 1) return 1;
    return 0;
}

// The verification a fingerprint check gives the page: empty when the check
// failed or its success proves nothing on this key.
static FpVerifyState FingerprintVerification(const CFPConfirm& touch) {
    if (touch.Result() != 0) return FpVerifyState();
    return FingerprintProof(touch.Token(), g_blkDevInfo.m_u1Ctap21Bio == 1);
}

// With loadFlag 0, a key that needs no verification (info 1) passes at once. LoadList passes 1,
// because reading the list needs a token in any case.
int FPProcess::EnsureVerified(int loadFlag) {
    // Taken before any dialog; each dialog's return is checked against it, so a swapped or removed
    // key ends the flow.
    const DevGeneration generation;
    const int info = CheckFpInfo();
    if (info == kInfoHeldElsewhere) return kRefused;
    if (info == -2) {
        Message(kError, QStringLiteral("PIN has been blocked!"), 1);
        return kRefused;
    }
    if (info == 1 && loadFlag == 0) return kVerified;

    // Picked from what the key has: neither gives nothing to verify, only one gives that one, both
    // give a choice. With both set and the fingerprint locked (info -1), PIN is used without
    // asking.
    enum { kNothing, kPin, kFingerprint, kAsk } method;
    const bool pinSet = g_blkDevInfo.m_u1PinSet != 0;
    const bool enrolled = g_blkDevInfo.m_u1FpEnrolled != 0;
    if (!pinSet && !enrolled)
        method = kNothing;
    else if (!pinSet)
        method = kFingerprint;
    else if (!enrolled)
        method = kPin;
    else
        method = info == -1 ? kPin : kAsk;
    if (method == kNothing) return kVerified;

    // Such keys are told why a fingerprint is wanted before the page asks, but only from the list
    // view.
    if (g_blkDevInfo.m_u1Ctap21Bio == 1 && m_nView == kViewList) {
        CPostMsg question(this);
        question.SetTitle(QStringLiteral("Verify Fingerprint"));
        question.SetText(
            QStringLiteral("You haven't verify yourself yet!\r\nPlease verify your fingerprint "
                           "for further operation."));
        question.SetButtons(QStringLiteral("Continue"), QStringLiteral("Cancel"));
        if (RunDialog(question) != IDOK || !generation.Current()) return kRefused;
    }
    if (method == kAsk) {
        CVerifyOpion choice(this);
        if (RunDialog(choice) != IDOK || !generation.Current()) return kRefused;
        // Any choice other than PIN or fingerprint counts as a refusal.
        if (choice.Choice() == CVerifyOpion::kChoicePin)
            method = kPin;
        else if (choice.Choice() == CVerifyOpion::kChoiceFingerprint)
            method = kFingerprint;
        else
            return kRefused;
    }

    if (method == kPin) {
        CVerifyPIN verify(this);
        if (RunDialog(verify) != IDOK || !generation.Current()) return kRefused;
        FpVerifyState token;
        uint32_t tokenLength = 0;
        const Utf8Secret& pin = verify.Pin();
        // The token is written into a local state; it only becomes the page's after its length is
        // checked.
        const uint32_t r = CurrentDeviceApi()->FidoVerifyPin(g_hDevice, pin.data(), pin.size(),
                                                             token.token, &tokenLength);
        if (KeyHeldElsewhere(this, m_openDialogs, r)) return kRefused;
        // A zero length, or one beyond the buffer, is handled like a failed call: the old
        // verification is dropped as well.
        if (r != 0 || tokenLength == 0 || tokenLength > FpVerifyState::kTokenCapacity) {
            m_verification.Clear();
            QString text = QStringLiteral("Operation failed!");
            // The later test wins, so a blocked PIN is reported as blocked even if both codes
            // could apply.
            if (r == DEV_ERR_PIN_INVALID) text = QStringLiteral("PIN invalid!");
            if (r == DEV_ERR_PIN_BLOCKED) text = QStringLiteral("PIN has been blocked!");
            Message(kError, text, 1);
            return kRefused;
        }
        token.length = tokenLength;
        m_verification.Set(token);
    } else {
        CFPConfirm touch(CFPConfirm::kModeVerify, 0, QString(), this);
        // The result is not checked here; Cancelled and FingerprintVerification judge the dialog
        // afterwards.
        RunDialog(touch);
        // Closed before the key was asked: nothing failed.
        if (!generation.Current() || touch.Cancelled()) return kRefused;
        const FpVerifyState proof = FingerprintVerification(touch);
        if (proof.empty()) {
            m_verification.Clear();
            Message(kError, QStringLiteral("Device verify failed!"), 1);
            return kRefused;
        }
        m_verification.Set(proof);
    }
    // A list the page made up after an enrolment is replaced now that a token exists;
    // TemplateIdAfterVerification relies on this read.
    if (m_bListProvisional && KeyHeldElsewhere(this, m_openDialogs, ReadList())) return kRefused;
    return kVerified;
}

// Reads with the token and counts the read as a use. A read put off by the key's lock counts as a
// failed use, so it extends nothing.
uint32_t FPProcess::ReadList() {
    const uint32_t r = ReadListWith(m_verification.Use());
    if (r == DEV_ERR_KEY_LOCK_HELD) m_verification.UseFailed();
    return r;
}

// A held key returns before anything is touched: the list, the stale flag, the timer and the rows
// stay as they were.
uint32_t FPProcess::ReadListWith(const FpVerifyState& token) {
    FpList list{};
    const uint32_t r = CurrentDeviceApi()->FidoFpEnum(g_hDevice, &list, token.token, token.length);
    // Another program holding the key leaves everything as it was.
    if (r == DEV_ERR_KEY_LOCK_HELD) return r;
    if (r == 0) {
        // Clamped so later code can index up to count without further checks.
        if (list.count > FP_LIST_MAX) list.count = FP_LIST_MAX;
        g_blkDevInfo.FpList = list;
        m_bListProvisional = false;
    } else {
        TakeRefusal(r);
    }
    // Any failure other than a held key marks the list stale, so Continue reads it again.
    m_bListStale = r != 0;
    // Read, or failed for good: a read put off is not needed any more.
    m_rereadTimer.stop();
    RefreshList();
    return r;
}

// A held key leaves the change made but unconfirmed: the rows are redrawn, and the retry is bound
// to the current device generation.
void FPProcess::ReadAfterChange() {
    const uint32_t r = ReadList();
    if (r == DEV_ERR_KEY_LOCK_HELD) {
        m_bListStale = true;
        RefreshList();
        m_u4RereadGeneration = g_u4DevGeneration.load();
        m_rereadTimer.start();
        return;
    }
    // Any other failure of the read is reported once here.
    if (r != 0) Message(kError, kOperationFailed, 1);
}

void FPProcess::OnReread() {
    // Stops for good if the key was removed or replaced since the read was put off.
    if (g_hDevice == 0 || g_u4DevGeneration.load() != m_u4RereadGeneration) {
        m_rereadTimer.stop();
        return;
    }
    // Another action has the key, or the user is renaming a row (the rows
    // stay as they are under the edit): tried again after it.
    if (m_edtRename->isVisible()) return;
    // Skips this tick if another action owns the device; the timer keeps running.
    DevBusyGuard busy;
    if (!busy.owned()) return;
    const FpVerifyState& token = m_verification.Current();
    if (token.empty() && g_blkDevInfo.m_u1Ctap21Bio == 1) {
        // The key lists nothing without a token: the list stays stale, and
        // "Continue" reads it once the page is shown again.
        m_rereadTimer.stop();
        return;
    }
    uint32_t r = 0;
    {
        // Waits 0 for the key's lock, so a held key fails at once instead of blocking the UI
        // thread on each tick.
        const ScopedKeyLockWait noWait(0);
        r = ReadListWith(token);
    }
    // A failure is only reported while the page is shown; a held key just waits for the next tick.
    if (r != 0 && r != DEV_ERR_KEY_LOCK_HELD && isVisible()) Message(kError, kOperationFailed, 1);
}

// Every refusal counts as a failed use. The verification is also cleared when the refusal was for
// want of one, so the next change asks again.
void FPProcess::TakeRefusal(uint32_t result) {
    m_verification.UseFailed();
    if (RefusedForWantOfVerification(result, g_blkDevInfo.m_u1Ctap21Bio == 1))
        m_verification.Clear();
}

uint32_t FPProcess::ChangeVerified(const VerifiedChange& change) {
    // The change is called exactly once with the current token; a success counts as a use, a
    // failure goes to TakeRefusal.
    const uint32_t r = change(m_verification.Use());
    if (r != 0) TakeRefusal(r);
    return r;
}

void FPProcess::AfterRefusedEnrolment(uint32_t result) {
    TakeRefusal(result);
    // If the key is held the reread waits and no message is shown.
    if (KeyHeldElsewhere(this, m_openDialogs, ReadList())) return;
    Message(kError, kOperationFailed, 1);
}

// Obtains a verification if none is held. With a sensor and a token, it reads the list when it is
// empty, made up here, or stale.
int FPProcess::LoadList() {
    int result = kVerified;
    if (m_verification.empty()) result = EnsureVerified(1);
    if (result != kVerified) return result;
    if (g_blkDevInfo.m_u1FpSensor == 1 && !m_verification.empty() &&
        (g_blkDevInfo.FpList.count == 0 || m_bListProvisional || m_bListStale) &&
        KeyHeldElsewhere(this, m_openDialogs, ReadList()))
        return kRefused;
    return result;
}

// A PIN is required before the list view; the view changes only if verification and loading
// succeeded on the same key.
void FPProcess::OnContinue() {
    if (g_hDevice == 0) return;
    if (g_blkDevInfo.m_u1PinSet == 0) {
        Message(QStringLiteral("Warrning"),
                QStringLiteral("PIN must be set before fingerprint management!"), 1);
        return;
    }
    const KeyTurn turn(this, m_openDialogs);
    if (!turn) return;
    const DevGeneration generation;
    if (LoadList() == kVerified && generation.Current()) ShowListView();
}

// ---- add, verify

void FPProcess::OnAdd() {
    if (g_hDevice == 0) return;
    const KeyTurn turn(this, m_openDialogs);
    if (!turn) return;
    KA_LOG(LOG_LEVEL_ERROR, "OnBnClickedButtonAddfp enter");
    const DevGeneration generation;
    const FpList& list = g_blkDevInfo.FpList;
    const int count = list.count < FP_LIST_MAX ? list.count : FP_LIST_MAX;
    int index = 0;
    // Finds the smallest template id not in use: with ids 0, 1 and 3 listed, index ends at 2.
    // Index reaches FP_LIST_MAX only when every id is taken.
    for (; index < static_cast<int>(FP_LIST_MAX); ++index) {
        bool used = false;
        for (int i = 0; i < count && !used; ++i) used = list.entries[i].templateId == index;
        if (!used) break;
    }
    // Full either when no id is free or when the list already holds FP_LIST_MAX entries.
    if (index >= static_cast<int>(FP_LIST_MAX) || count >= static_cast<int>(FP_LIST_MAX)) {
        Message(QStringLiteral("Add fingerprint"), QStringLiteral("Fingerprint is full!"), 1);
        return;
    }
    // Verification comes before the name dialog, so a refused verification asks for nothing else.
    if (m_verification.empty() && EnsureVerified(0) != kVerified) return;
    if (!generation.Current()) return;

    const bool ctap21 = g_blkDevInfo.m_u1Ctap21Bio == 1;
    QString name;
    // Only keys that are not CTAP 2.1 take a name from the page; an empty name ends the add.
    if (!ctap21) {
        CFPAddAlias alias(count, this);
        if (RunDialog(alias) != IDOK || !generation.Current()) return;
        name = alias.Name();
        if (name.isEmpty()) return;
    }
    // Captured before the touch dialog, which can change the shared list.
    const bool listWasEmpty = g_blkDevInfo.FpList.count == 0;
    CFPConfirm touch(CFPConfirm::kModeAdd, index, name, this);
    // The enrolment dialog makes the device call with this token, counted as a use.
    touch.SetToken(m_verification.Use());
    RunDialog(touch);
    if (!generation.Current()) return;
    if (touch.Result() == 0) {
        g_blkDevInfo.m_u1FpEnrolled = 1;
        // With an empty list and no token the key's list cannot be read. One entry is written
        // instead, with id 1 on CTAP 2.1 keys and 0 otherwise, and the list is marked provisional.
        if (listWasEmpty && m_verification.empty()) {
            // Without a token the key's list cannot be read: the entry is
            // written here, and replaced by the key's own once it can be.
            g_blkDevInfo.FpList = FpList{};
            NoteEnrolment(ctap21 ? 1 : 0, name);
            m_bListProvisional = true;
            RefreshList();
            m_verification.Use();
        } else {
            // A CTAP 2.1 key with no token is asked for a fingerprint, so its list can be read. If
            // that fails, the page returns to the notice view, whose Continue reads the list.
            if (ctap21 && m_verification.empty()) {
                CFPConfirm verify(CFPConfirm::kModeVerify, 0, QString(), this);
                RunDialog(verify);
                if (!generation.Current()) return;
                const FpVerifyState proof = FingerprintVerification(verify);
                if (proof.empty()) {
                    ShowNoticeView();
                    return;
                }
                m_verification.Set(proof);
            }
            // The maker's commands enrol at the index the page gave; a CTAP
            // 2.1 key picks the id itself, which only its list tells.
            if (!ctap21) NoteEnrolment(static_cast<uint8_t>(index), name);
            ReadAfterChange();
        }
    } else if (touch.Refused()) {
        AfterRefusedEnrolment(touch.KeyResult());
    } else {
        // A finger not taken, a time-out, a cancel: a failed use.
        m_verification.UseFailed();
    }
    KA_LOG(LOG_LEVEL_ERROR, "OnBnClickedButtonAddfp leave");
    // Focus returns to the page after the dialogs.
    setFocus();
}

// Does nothing when the list is full or the id is already listed, so a later note never duplicates
// an entry.
void FPProcess::NoteEnrolment(uint8_t templateId, const QString& name) {
    FpList& list = g_blkDevInfo.FpList;
    if (list.count >= FP_LIST_MAX || FindEntry(list, templateId) != nullptr) return;
    FpEntry& entry = list.entries[list.count];
    entry = FpEntry{};
    entry.templateId = templateId;
    // One byte beyond the name field keeps the converted text terminated. An empty name or a
    // failed conversion gives the fixed default name.
    char utf8[FP_NAME_MAX + 1] = {};
    uint32_t length = sizeof(utf8);
    if (name.isEmpty() || WideToUtf8(name, utf8, &length) != 0) std::strcpy(utf8, "FingerPrint00");
    std::memcpy(entry.name, utf8, sizeof(utf8));
    ++list.count;
}

void FPProcess::OnVerify() {
    if (g_hDevice == 0 || g_blkDevInfo.m_u1FpEnrolled != 1) return;
    const KeyTurn turn(this, m_openDialogs);
    if (!turn) return;
    const DevGeneration generation;
    const int info = CheckFpInfo();
    if (info == kInfoHeldElsewhere) return;
    if (info == -1) {
        Message(kError, QStringLiteral("Fingerprint has been locked!"), 1);
        return;
    }
    CFPConfirm touch(CFPConfirm::kModeVerify, 0, QString(), this);
    touch.SetImage(bmp::kTouchVerify);
    RunDialog(touch);
    if (!generation.Current()) return;
    // Closed by the user: the verification stays as it was.
    if (touch.Result() == CFPConfirm::kResultNone) return;
    const FpVerifyState proof = FingerprintVerification(touch);
    if (proof.empty()) {
        m_verification.Clear();
        // The dialog told of a success the page cannot take as one.
        if (touch.Result() == 0) Message(kError, QStringLiteral("Device verify failed!"), 1);
        return;
    }
    m_verification.Set(proof);
}

// ---- rename in place

void FPProcess::OnListDblClk(const QPoint& point) {
    // Only a double-click on a name that exists in the list starts a rename.
    const ReportList::SubItemHit hit = m_list->SubItemHitTest(point);
    if (hit.column != kColumnName || hit.row < 0 || hit.row >= g_blkDevInfo.FpList.count ||
        hit.row >= static_cast<int>(FP_LIST_MAX))
        return;
    m_nRenameRow = hit.row;
    // The entry's template id is taken now, so the rename targets the entry chosen even if the
    // list is reread meanwhile.
    m_u1RenameTemplateId = g_blkDevInfo.FpList.entries[hit.row].templateId;
    // Over the row's name: the row's font, its text where the row's is.
    if (!m_bRenameMoved) {
        // Moved under the list once; later renames only reposition it.
        m_edtRename->setParent(m_list);
        m_bRenameMoved = true;
    }
    m_list->PlaceNameEdit(m_edtRename, hit.row);
    // No longer a name than the key keeps.
    LimitUtf8Bytes(m_edtRename, FpKeyNameMax(g_blkDevInfo.m_u1Ctap21Bio == 1));
    m_edtRename->setText(m_list->GetItemText(hit.row, kColumnName));
    m_edtRename->show();
    m_edtRename->setFocus();
    m_edtRename->selectAll();
}

// The text is cleared before hiding, so an empty edit is what any later commit sees, and
// OnRenameDone returns on empty text.
void FPProcess::HideRename() {
    if (!m_edtRename->isVisible()) return;
    m_edtRename->clear();
    m_edtRename->hide();
}

void FPProcess::OnRenameDone() {
    // The rename's own dialogs take the focus from the edit: that is no
    // second request.
    if (m_bRenaming || !m_edtRename->isVisible()) return;
    // Holds m_bRenaming until this call returns, on every path.
    const FlagScope renaming(m_bRenaming);
    const int row = m_nRenameRow;
    const QString text = m_edtRename->text();
    // An empty, unchanged or out-of-range name closes the edit without asking the key anything.
    if (text.isEmpty() || row < 0 || row >= m_list->GetItemCount() ||
        text == m_list->GetItemText(row, kColumnName)) {
        HideRename();
        return;
    }
    if (g_hDevice == 0) {
        HideRename();
        return;
    }
    const KeyTurn turn(this, m_openDialogs);
    if (!turn) {
        HideRename();
        return;
    }
    const DevGeneration generation;
    // length goes in as the buffer size. The code below reads it back as the converted length with
    // the terminator: "Thumb" gives 6, and 5 bytes are copied.
    char name[256] = {};
    uint32_t length = sizeof(name);
    if (WideToUtf8(text, name, &length) != 0) {
        HideRename();
        Message(QStringLiteral("Change alias"), QStringLiteral("Change alias failed!"), 1);
        return;
    }
    // Read before EnsureVerified, whose own list read can clear the provisional flag.
    const bool guessed = m_bListProvisional;
    if (m_verification.empty() && EnsureVerified(0) != kVerified) {
        HideRename();
        return;
    }
    if (!generation.Current()) return;
    // The id the row has after any reread during verification, not necessarily the one taken at
    // the double-click.
    const uint8_t templateId = TemplateIdAfterVerification(row, m_u1RenameTemplateId, guessed);
    const uint32_t r = ChangeVerified([&](const FpVerifyState& token) {
        return CurrentDeviceApi()->FidoFpRename(g_hDevice, templateId, name, token.token,
                                                token.length);
    });
    // The edit closes before any message, whatever the result.
    HideRename();
    if (KeyHeldElsewhere(this, m_openDialogs, r)) return;
    if (r != 0) {
        Message(QStringLiteral("Change alias"), QStringLiteral("Change alias failed!"), 1);
        return;
    }
    // The new name shows whether or not the key's list can be read now.
    if (FpEntry* entry = FindEntry(g_blkDevInfo.FpList, templateId);
        entry && length - 1 <= FP_NAME_MAX) {
        std::memset(entry->name, 0, sizeof(entry->name));
        std::memcpy(entry->name, name, length - 1);
    }
    ReadAfterChange();
}

// Enter on the Add or Verify buttons is swallowed; in the moved rename edit it commits the rename.
bool FPProcess::PreTranslateMessage(QKeyEvent* event, QWidget* target) {
    const int key = event->key();
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
        if (target == m_btnAdd || target == m_btnVerify) return true;
        if (m_bRenameMoved && target == m_edtRename) {
            OnRenameDone();
            return true;
        }
    }
    return MyCDialogEx::PreTranslateMessage(event, target);
}

// ---- delete

void FPProcess::OnListClick(const QPoint& point) {
    // The row under the click, checked against the list, fixed before
    // anything is asked.
    const ReportList::SubItemHit hit = m_list->SubItemHitTest(point);
    // Only the "×" column of an existing row deletes.
    if (hit.column != kColumnMark || hit.row < 0 || hit.row >= g_blkDevInfo.FpList.count ||
        hit.row >= static_cast<int>(FP_LIST_MAX))
        return;
    DeleteFingerprint(hit.row);
}

void FPProcess::DeleteFingerprint(int row) {
    if (g_hDevice == 0) return;
    const KeyTurn turn(this, m_openDialogs);
    if (!turn) return;
    const DevGeneration generation;
    // Copied before the question, so the name shown and the id used stay those of the row clicked.
    const FpEntry entry = g_blkDevInfo.FpList.entries[row];
    CPostMsg question(this);
    question.SetTitle(QStringLiteral("Delete fingerprint"));
    question.SetText(QStringLiteral("\nDo you want to delete \"%1\"?").arg(EntryName(entry)),
                     QString(), QString());
    if (RunDialog(question) != IDOK || !generation.Current()) return;
    // Checked after the question against the current list: without a PIN the last fingerprint must
    // stay.
    if (g_blkDevInfo.m_u1PinSet == 0 && g_blkDevInfo.FpList.count == 1) {
        Message(kError,
                QStringLiteral("When PIN is not set, the last fingerprint cannot be deleted!"), 1);
        return;
    }
    // Read before EnsureVerified, which may replace a provisional list with the key's.
    const bool guessed = m_bListProvisional;
    if (m_verification.empty() && EnsureVerified(0) != kVerified) return;
    if (!generation.Current()) return;
    const uint8_t templateId = TemplateIdAfterVerification(row, entry.templateId, guessed);
    const uint32_t r = ChangeVerified([&](const FpVerifyState& token) {
        return CurrentDeviceApi()->FidoFpDelete(g_hDevice, templateId, token.token, token.length);
    });
    if (KeyHeldElsewhere(this, m_openDialogs, r)) return;
    if (r != 0) {
        Message(kError, QStringLiteral("Delete fingerprint failed!"), 1);
        return;
    }
    // The list less the deleted entry shows whether or not the key's can be
    // read now.
    FpList& list = g_blkDevInfo.FpList;
    // Removes the entry by shifting the rest down. With 3 entries and entry 0 deleted, last is
    // entry 2, two entries move up, entry 2 is zeroed and count becomes 2.
    if (FpEntry* gone = FindEntry(list, templateId)) {
        FpEntry* last = &list.entries[std::min<uint32_t>(list.count, FP_LIST_MAX) - 1];
        std::memmove(gone, gone + 1, static_cast<size_t>(last - gone) * sizeof(FpEntry));
        std::memset(last, 0, sizeof(FpEntry));
        list.count = static_cast<uint8_t>(last - list.entries);
    }
    ReadAfterChange();
    // Read after the reread, so it reflects the key's list when that could be read.
    if (list.count == 0) g_blkDevInfo.m_u1FpEnrolled = 0;
}

// For example, a guessed id 1 on row 0, replaced by a key list giving row 0 id 5, returns 5;
// otherwise the chosen id is returned.
uint8_t FPProcess::TemplateIdAfterVerification(int row, uint8_t chosen, bool guessed) const {
    // A made-up entry the verification replaced by the key's own list: the
    // row holds the key's id now.
    if (guessed && !m_bListProvisional && row < g_blkDevInfo.FpList.count)
        return g_blkDevInfo.FpList.entries[row].templateId;
    return chosen;
}

// Stops any pending reread first, so no device call follows once dialogs are closed and the token
// is gone.
void FPProcess::ResetView() {
    m_rereadTimer.stop();
    m_openDialogs.CloseAll();
    m_verification.Clear();
    m_bListProvisional = false;
    m_bListStale = false;
    ShowNoticeView();
}
