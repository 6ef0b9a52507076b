/*
 * Drives the FIDO page: clicks open modal dialogs and call the device to set or change the PIN,
 * reset the key or delete a passkey. Each action first takes the key through a KeyTurn, and drops
 * its outcome if the device generation changed while a dialog was open. Listing passkeys checks
 * the PIN, then hands the key's busy guard and a copy of the PIN to an EnumJob run on
 * m_enumWorker. The worker posts WM_CREDENTIALS_DONE carrying a CredentialsRead, which
 * OnCredentialsDone takes only when its serial matches the pending job. The rows, the usage line
 * and Delete all work on m_credentials, which ResetView zeroes.
 */
#include "app/pages/FidoProcess.h"

#include <QPainter>
#include <atomic>
#include <cstring>

#include "app/common/AppMessages.h"
#include "app/common/KeyTurn.h"
#include "app/common/PageDialogs.h"
#include "app/common/PageMessages.h"
#include "app/dialogs/CFPConfirm.h"
#include "app/dialogs/CPasskeyDetail.h"
#include "app/dialogs/CPostMsg.h"
#include "app/dialogs/CVerifyPIN.h"
#include "app/dialogs/FIDOSetPin.h"
#include "app/monitor/DeviceApiTable.h"
#include "app/monitor/ProcessGlobals.h"
#include "device/DevTypes.h"
#include "platform/WindowMessage.h"
#include "runtime/KaLog.h"
#include "ui/BitmapIds.h"
#include "ui/CButtonEx.h"
#include "ui/CMyListCtrl.h"
#include "ui/CXColorStatic.h"
#include "ui/DialogTemplate.h"
#include "ui/UiFont.h"

namespace {

// The colour passed with each pair of button bitmaps in SetBitmaps.
constexpr COLORREF kWhite = RGB(255, 255, 255);
// Title of every error message on this page.
const QString kError = QStringLiteral("Error");

// CTAP statuses a PIN change answers with.
constexpr uint32_t kCtapPinInvalid = 0x31;
constexpr uint32_t kCtapPinBlocked = 0x32;
constexpr uint32_t kCtapPinAuthBlocked = 0x34;

}  // namespace

// One enumeration: what the worker needs.
struct FidoProcess::EnumJob {
    explicit EnumJob(DevBusyGuard turn) : busy(std::move(turn)) {}
    // The key, handed over by the click: the worker gives it back when its
    // read has ended.
    DevBusyGuard busy;
    // Back (or the key's removal) stops the read at its next step, and its
    // wait for a key another program holds at once.
    std::atomic<bool> stop{false};
    // The page's m_u8EnumSerial at the click, stamped on each message the worker posts so the page
    // can tell this read's messages from an earlier one's.
    uint64_t serial = 0;
    // The device generation at the click, compared against g_u4DevGeneration when the list
    // arrives, so a list read from a key that has gone is dropped.
    uint32_t generation = 0;
    // Handle and API table are copied at the click, so the worker reads neither g_hDevice nor
    // CurrentDeviceApi() itself.
    uint32_t handle = 0;
    std::shared_ptr<const DeviceApiTable> api;
    tw::WindowHandle page;
    // Wiped by the worker as soon as the enumeration call returns.
    Utf8Secret pin;
};

// What the worker read, carried by its WM_CREDENTIALS_DONE: the page takes
// the list over when the message arrives, unless the key it was read from
// has gone.
struct FidoProcess::CredentialsRead {
    uint64_t serial = 0;
    uint32_t result = 0;
    // Allocated up front so the worker can pass its address to the enumeration call; the page
    // later moves it into m_credentials instead of copying the records.
    std::unique_ptr<CredentialList> list = std::make_unique<CredentialList>();
};

// Places every control at a fixed rectangle and wires each click to its handler; window messages,
// including those the worker posts, go to OnMessage.
FidoProcess::FidoProcess(QWidget* parent)
    : MyCDialogEx(kTemplateId, parent), m_credentials(std::make_unique<CredentialList>()) {
    m_btnPin = tw::AddControl<CButtonEx>(this, kIdPin, QRect(160, 142, 193, 45));
    m_btnReset = tw::AddControl<CButtonEx>(this, kIdReset, QRect(160, 195, 193, 45));
    m_stcNotice = tw::AddControl<CXColorStatic>(this, kIdNotice, QRect(10, 20, 480, 60));
    m_btnPasskeys =
        tw::AddControl<CButtonEx>(this, kIdPasskeys, QRect(157, 248, 199, 50), "Passkeys");
    m_list = tw::AddControl<CMyListCtrl1>(this, kIdList, QRect(45, 50, 410, 330));
    m_btnBack = tw::AddControl<CButtonEx>(this, kIdBack, QRect(10, 8, 75, 30), "< Back");
    m_btnLog = tw::AddControl<CButtonEx>(this, kIdLog, QRect(400, 8, 80, 30), "Log");
    m_stcUsage = tw::AddControl<CXColorStatic>(this, kIdUsage, QRect(45, 395, 410, 25));

    connect(m_btnPin, &CButtonEx::clicked, this, [this] { OnSetChangePin(); });
    connect(m_btnReset, &CButtonEx::clicked, this, [this] { OnReset(); });
    connect(m_btnPasskeys, &CButtonEx::clicked, this, [this] { OnPasskeys(); });
    connect(m_btnBack, &CButtonEx::clicked, this, [this] { OnBack(); });
    connect(m_btnLog, &CButtonEx::clicked, this, [this] { LogListHover(); });
    connect(m_list, &ReportList::clicked, this, [this](const QPoint& p) { OnListClick(p); });
    tw::InstallMessageHandler(this,
                              [this](tw::WindowMessage& message) { return OnMessage(message); });
}

// Stops and joins any running enumeration, so no worker is left posting to a page that is being
// destroyed.
FidoProcess::~FidoProcess() {
    StopEnumeration();
}

// Styles the controls, adds the three list columns (40, 320 and 50 pixels wide) and starts on the
// main view, with the PIN button drawn for the key's current PIN state.
bool FidoProcess::OnInitDialog() {
    MyCDialogEx::OnInitDialog();
    m_btnPin->SetColorStyle(0);
    m_btnReset->SetColorStyle(0);
    m_btnReset->SetBitmaps(bmp::kResetHover, kWhite, bmp::kReset, kWhite);
    m_stcNotice->SetFontSize(19);
    m_stcNotice->SetTextColor(0x8B8B8B);
    m_stcNotice->SetWindowText(
        QStringLiteral("Please set up the PIN for your key first. PIN setup is required for most "
                       "WebAuthn services."));
    m_btnPasskeys->SetColorStyle(0);
    m_btnPasskeys->SetFontSize(16);
    m_list->SetRowHeight(55);
    m_list->InsertColumn(kColumnIcon, QString(), 40);
    m_list->InsertColumn(kColumnText, QString(), 320);
    m_list->InsertColumn(kColumnMark, QString(), 50);
    m_btnBack->SetColorStyle(2);
    m_btnBack->SetFontSize(15);
    m_btnLog->SetFontSize(14);
    m_btnLog->SetColorStyle(5);
    m_btnLog->hide();
    m_stcUsage->SetFontSize(14);
    m_stcUsage->SetTextColor(0x969696);
    RefreshPinButtons();
    SetView(kViewMain);
    return true;
}

void FidoProcess::paintEvent(QPaintEvent*) {
    QPainter dc(this);
    dc.fillRect(rect(), Qt::white);
}

void FidoProcess::RefreshPinButtons() {
    // m_nPinLook starts at -1, so the first call always draws the button; later calls redraw only
    // when the flag changed, e.g. from 0 to 1 after a successful Set PIN.
    m_nPinFlag = g_blkDevInfo.m_u1PinSet != 0 ? 1 : 0;
    if (m_nPinLook == m_nPinFlag) return;
    m_nPinLook = m_nPinFlag;
    if (m_nPinFlag)
        m_btnPin->SetBitmaps(bmp::kChangePinHover, kWhite, bmp::kChangePin, kWhite);
    else
        m_btnPin->SetBitmaps(bmp::kSetPinHover, kWhite, bmp::kSetPin, kWhite);
    m_btnPin->update();
}

void FidoProcess::SetView(int view) {
    const bool passkeys = view == kViewPasskeys;
    for (QWidget* w : {static_cast<QWidget*>(m_btnPasskeys), static_cast<QWidget*>(m_btnReset),
                       static_cast<QWidget*>(m_btnPin), static_cast<QWidget*>(m_stcNotice)})
        w->setVisible(!passkeys);
    for (QWidget* w : {static_cast<QWidget*>(m_btnBack), static_cast<QWidget*>(m_list),
                       static_cast<QWidget*>(m_stcUsage)})
        w->setVisible(passkeys);
    // Any value other than kViewPasskeys selects the main view, so m_nView only ever holds one of
    // the two values.
    m_nView = passkeys ? kViewPasskeys : kViewMain;
}

int FidoProcess::RunDialog(CSkinDialog& dialog) {
    return RunPageDialog(m_openDialogs, dialog);
}

// Callers pass errorLayout 1 for errors and 0 for success notices.
int FidoProcess::Message(const QString& title, const QString& text, int errorLayout) {
    return ShowPageMessage(this, m_openDialogs, title, text, errorLayout);
}

// ---- PIN

void FidoProcess::OnSetChangePin() {
    if (g_hDevice == 0) return;
    // A blocked PIN is refused before the key is taken; ChangePin sets this flag when the key
    // answers that the PIN is blocked.
    if (g_blkDevInfo.m_u1PinBlocked == 1) {
        Message(kError, QStringLiteral("PIN has been blocked!"), 1);
        return;
    }
    // The action goes on only if the key could be taken, and the key stays held for the rest of
    // this function.
    const KeyTurn turn(this, m_openDialogs);
    if (!turn) return;
    // m_nPinFlag, kept by RefreshPinButtons, picks Set PIN (0) or Change PIN (1).
    if (m_nPinFlag == 0)
        SetPin();
    else
        ChangePin();
}

void FidoProcess::SetPin() {
    // Captured before any dialog opens, so a key removed or replaced while a dialog is open makes
    // Current() false and the action ends without a message.
    const DevGeneration generation;
    FIDOSetPin dialog(this);
    if (RunDialog(dialog) != IDOK || !generation.Current()) return;
    uint32_t result;
    if (g_blkDevInfo.m_u1FpEnrolled == 1) {
        // A key with fingerprints takes its new PIN with a touch of the sensor.
        CFPConfirm touch(CFPConfirm::kModeSetPin, 0, QString(), this);
        touch.SetPin(dialog.NewPin());
        RunDialog(touch);
        if (!generation.Current() || touch.Cancelled()) return;
        result = touch.Result();
    } else {
        const Utf8Secret& pin = dialog.NewPin();
        result = CurrentDeviceApi()->FidoSetPin(g_hDevice, pin.data(), pin.size());
    }
    // When the result says another program holds the key, KeyHeldElsewhere has dealt with it and
    // the action ends.
    if (KeyHeldElsewhere(this, m_openDialogs, result)) return;
    // The key already has a PIN the page did not know of: it is read again instead of reporting a
    // plain failure.
    if (result == DEV_ERR_PIN_ALREADY_SET) {
        TakePinSetMeanwhile();
        return;
    }
    if (result != 0) {
        Message(kError, QStringLiteral("Set PIN failed!"), 1);
        return;
    }
    // The new PIN is recorded locally, so the button switches to Change PIN without reading the
    // key again.
    g_blkDevInfo.m_u1PinSet = 1;
    RefreshPinButtons();
    Message(QStringLiteral("Set PIN"), QStringLiteral("Set PIN successfully!"), 0);
}

void FidoProcess::TakePinSetMeanwhile() {
    DevInfoBlock info{};
    // A successful read replaces the whole block; a failed one sets only the PIN flag.
    if (CurrentDeviceApi()->FidoGetDevInfo(g_hDevice, &info) == 0) {
        g_blkDevInfo = info;
        g_bFpListStale = 1;  // read again without a token, as at the connect
    } else {
        KA_LOG(LOG_LEVEL_ERROR, "FidoGetDevInfo after set PIN was refused failed");
        g_blkDevInfo.m_u1PinSet = 1;  // what the key's refusal says
    }
    RefreshPinButtons();
    // If the key, read again, still shows no PIN, the refusal is reported as a failed Set PIN
    // rather than as a PIN set meanwhile.
    if (m_nPinFlag == 0) {
        Message(kError, QStringLiteral("Set PIN failed!"), 1);
        return;
    }
    Message(kError, QStringLiteral("PIN has already been set!\nPlease use Change PIN instead."), 1);
}

void FidoProcess::ChangePin() {
    const DevGeneration generation;
    FIDOChangePin dialog(this);
    if (RunDialog(dialog) != IDOK || !generation.Current()) return;
    const Utf8Secret& current = dialog.CurrentPin();
    const Utf8Secret& pin = dialog.NewPin();
    const uint32_t result = CurrentDeviceApi()->FidoChangePin(
        g_hDevice, current.data(), current.size(), pin.data(), pin.size());
    if (KeyHeldElsewhere(this, m_openDialogs, result)) return;
    // Success leaves g_blkDevInfo as it was; only the fingerprint list is flagged stale.
    if (result == 0) {
        g_bFpListStale = 1;
        Message(QStringLiteral("Change PIN"), QStringLiteral("Change PIN successfully!"), 0);
        return;
    }
    QString text = QStringLiteral("Change PIN failed!");
    // Each known CTAP status gets its own text, and any other nonzero result keeps the generic
    // one; only the blocked status is recorded, so the next click is refused at once.
    if (result == kCtapPinInvalid) {
        text = QStringLiteral("PIN invalid!");
    } else if (result == kCtapPinBlocked) {
        g_blkDevInfo.m_u1PinBlocked = 1;
        text = QStringLiteral("PIN has been blocked!");
    } else if (result == kCtapPinAuthBlocked) {
        text = QStringLiteral("PIN has failed more than 3 times,please unplug and try again!");
    }
    Message(kError, text, 1);
}

// ---- reset

void FidoProcess::OnReset() {
    if (g_hDevice == 0) return;
    const KeyTurn turn(this, m_openDialogs);
    if (!turn) return;
    const DevGeneration generation;
    CPostMsg question(this);
    question.SetTitle(QStringLiteral("Reset Device"));
    question.SetText(
        QStringLiteral("Warning!\nAll FIDO related settings and stored keys will be deleted and "
                       "reset. OTP functions will not be affected."));
    // Nothing is sent to the key unless the warning is confirmed and the same key is still
    // connected.
    if (RunDialog(question) != IDOK || !generation.Current()) return;
    // Every key, with a sensor or not, is reset by a press of its button.
    CFPConfirm touch(CFPConfirm::kModeReset, 0, QString(), this);
    RunDialog(touch);
    // A key removed while the touch dialog was open leaves its result unreported.
    if (!generation.Current()) return;
    // Closed before the key had the reset (another program held the key):
    // nothing was done, nothing failed.
    if (touch.Cancelled()) return;
    const uint32_t result = touch.Result();
    // Two device errors get their own text; any other failure gets the generic one.
    if (result != 0) {
        QString text = QStringLiteral("Reset device failed!");
        if (result == DEV_ERR_RESET_TIMEOUT)
            text = QStringLiteral("Time out!");
        else if (result == DEV_ERR_RESET_NOT_ALLOWED)
            text = QStringLiteral("Please reset within 10 seconds of powering up of the device!");
        Message(kError, text, 1);
        return;
    }
    // The information is read first, so RefreshPinButtons draws the button from the key's state
    // after the reset.
    ReadInfoAfterReset();
    RefreshPinButtons();
    g_bFpListStale = 1;
    Message(QStringLiteral("Reset Device"), QStringLiteral("Reset device successfully!"), 0);
}

void FidoProcess::ReadInfoAfterReset() {
    DevInfoBlock info{};
    if (CurrentDeviceApi()->FidoGetDevInfo(g_hDevice, &info) == 0) {
        g_blkDevInfo = info;
        return;
    }
    // The key is still there: keep what is known of it, less what the reset
    // erased. A zero block would read as "no key".
    KA_LOG(LOG_LEVEL_ERROR, "FidoGetDevInfo after reset failed: keeping the device information");
    g_blkDevInfo.m_u1PinSet = 0;
    g_blkDevInfo.m_u1PinBlocked = 0;
    g_blkDevInfo.m_u1FpEnrolled = 0;
    // The fingerprint list goes with the enrolments the reset erased.
    std::memset(&g_blkDevInfo.FpList, 0, sizeof(g_blkDevInfo.FpList));
}

// ---- passkeys

void FidoProcess::OnPasskeys() {
    if (g_hDevice == 0) return;
    // Listing needs a PIN; without one the key is not even taken.
    if (g_blkDevInfo.m_u1PinSet == 0) {
        Message(kError, QStringLiteral("Please set PIN first"), 1);
        return;
    }
    // Not const: its hold on the key is handed over to the worker below.
    KeyTurn turn(this, m_openDialogs);
    if (!turn) return;
    const DevGeneration generation;
    CVerifyPIN verify(this);
    if (RunDialog(verify) != IDOK || !generation.Current()) return;
    const Utf8Secret& pin = verify.Pin();
    // The PIN is checked here on the UI thread, so a wrong PIN is reported before the view
    // switches and no worker is started.
    const uint32_t result =
        CurrentDeviceApi()->FidoVerifyPin(g_hDevice, pin.data(), pin.size(), nullptr, nullptr);
    if (KeyHeldElsewhere(this, m_openDialogs, result)) return;
    if (result != 0) {
        ShowEnumerationFailure(result);
        return;
    }
    SetView(kViewPasskeys);
    // Drops any earlier job and joins its worker before the new one starts, so the single
    // m_enumWorker runs one read at a time.
    StopEnumeration();
    // The key stays taken until the list has been read: another action
    // meanwhile gives up at once and says why.
    auto job = std::make_shared<EnumJob>(turn.HandOver(DevBusyReason::kPasskeysRead));
    // Pre-increment: the first job gets serial 1 and each later one a new value, so messages
    // stamped with an older serial are ignored.
    job->serial = ++m_u8EnumSerial;
    job->generation = generation.value();
    job->handle = g_hDevice;
    job->api = CurrentDeviceApi();
    job->page = tw::WindowHandle(this);
    job->pin = pin;  // the worker's own copy
    m_enumJob = job;
    // The lambda shares the job with m_enumJob, so the job lives until the page has dropped it and
    // the worker has ended.
    const bool started = m_enumWorker.Start([job] {
        CredentialsRead read;
        read.serial = job->serial;
        {
            // Moved into this scope, the guard frees the key when the scope closes: after the call
            // and the PIN wipe, and before the done message is posted.
            const DevBusyGuard busy = std::move(job->busy);
            // The page says why the list takes its time while another
            // program holds the key; Back (the stop) ends that wait at once.
            const ScopedKeyHeldNotice notice([&job](bool held) {
                tw::PostWindowMessage(job->page, WM_KEY_HELD_ELSEWHERE, held ? 1 : 0,
                                      static_cast<LPARAM>(job->serial));
            });
            // job->stop is the flag that Back and StopEnumeration set; the call gets its address
            // and checks it.
            read.result = job->api->FidoEnumCredentials(
                job->handle, job->pin.data(), job->pin.size(), read.list.get(), &job->stop);
            job->pin.Wipe();
        }
        // The read travels inside the message, so the list is moved over to the UI thread rather
        // than shared with it.
        tw::PostWindowMessage(job->page,
                              tw::WindowMessage::Carrying(WM_CREDENTIALS_DONE, 0, std::move(read)));
    });
    // If the worker cannot start, dropping the job releases its guard, and the page returns to the
    // main view with no list.
    if (!started) {
        m_enumJob.reset();  // and the key with it
        SetView(kViewMain);
    }
}

LRESULT FidoProcess::OnMessage(tw::WindowMessage& message) {
    // wParam is 1 while the key is held and 0 once it is free; lParam is the serial of the job
    // that posted it.
    if (message.message() == WM_KEY_HELD_ELSEWHERE) {
        // Only while the enumeration it tells of is still awaited.
        if (m_enumJob && m_enumJob->serial == static_cast<uint64_t>(message.lParam()))
            m_stcUsage->SetWindowText(message.wParam() != 0 ? KeyTurn::HeldElsewhereLine()
                                                            : QString());
        return 0;
    }
    if (message.message() != WM_CREDENTIALS_DONE) return 0;
    // Value gives null when the message carries no CredentialsRead, and then nothing happens.
    if (CredentialsRead* read = message.Value<CredentialsRead>()) OnCredentialsDone(*read);
    return 0;
}

void FidoProcess::OnCredentialsDone(CredentialsRead& read) {
    // Only the enumeration the page still waits for counts.
    if (!m_enumJob || m_enumJob->serial != read.serial) return;
    // Moving the job out clears m_enumJob first, so IsEnumerating is false from here and a
    // repeated message with the same serial finds nothing.
    const std::shared_ptr<EnumJob> job = std::move(m_enumJob);
    // The worker has already posted this message, so the join only waits for its last steps.
    WaitThreadExit(m_enumWorker);
    if (job->generation != g_u4DevGeneration.load()) return;  // read from a key that has gone
    if (read.result != 0) {
        ShowEnumerationFailure(read.result);
        return;
    }
    m_credentials = std::move(read.list);
    // The count from the key is capped at CRED_LIST_MAX, so the loops over records stay inside the
    // array.
    if (m_credentials->count > CRED_LIST_MAX) m_credentials->count = CRED_LIST_MAX;
    FillCredentialList();
}

void FidoProcess::ShowEnumerationFailure(uint32_t result) {
    QString text = QStringLiteral("Enumeration credential failed");
    // PIN errors add a second line; any other code shows the first line only.
    if (result == DEV_ERR_PIN_INVALID) text += QStringLiteral("\nPIN is invalid!");
    if (result == DEV_ERR_PIN_BLOCKED) text += QStringLiteral("\nPIN is blocked!");
    // Clears any held-elsewhere notice left on the usage line.
    m_stcUsage->SetWindowText(QString());
    Message(kError, text, 1);
}

void FidoProcess::StopEnumeration() {
    // The flag is set before the page's reference goes, because the worker still holds the job and
    // reads the flag; the join then waits for it to notice.
    if (m_enumJob) m_enumJob->stop = true;
    m_enumJob.reset();
    WaitThreadExit(m_enumWorker);
}

void FidoProcess::FillCredentialList() {
    m_list->DeleteAllItems();
    // Each record gives one row: the rp id, then on a second line the user name, followed by the
    // display name in brackets when there is one, e.g. "rp\nuser(name)".
    for (uint32_t i = 0; i < m_credentials->count; ++i) {
        const CredentialRecord& r = m_credentials->records[i];
        const QString rp = QString::fromUtf8(CredentialField(r.rpId, r.rpIdLen));
        const QString user = QString::fromUtf8(CredentialField(r.userName, r.userNameLen));
        QString text = rp + QLatin1Char('\n') + user;
        if (r.displayNameLen != 0)
            text += QLatin1Char('(') +
                    QString::fromUtf8(CredentialField(r.displayName, r.displayNameLen)) +
                    QLatin1Char(')');
        // Rows go in record order, so row i shows records[i]; OnListClick and DeleteCredential
        // rely on this.
        const int row = m_list->InsertItem(static_cast<int>(i), QStringLiteral("T"));
        m_list->SetItemText(row, kColumnText, text);
        m_list->SetItemText(row, kColumnMark, QStringLiteral(u" ×"));
    }
    // Total slots are the used ones plus those the key reports remaining: 3 read and 22 remaining
    // show "3/25 used".
    m_u4TotalSlots = m_credentials->count + m_credentials->remaining;
    m_stcUsage->SetWindowText(
        QStringLiteral("%1/%2 used").arg(m_credentials->count).arg(m_u4TotalSlots));
}

QString FidoProcess::UsageText() const {
    return m_stcUsage->GetWindowText();
}

QRect FidoProcess::MarkRect(int row) const {
    return m_list->GetSubItemRect(row, kColumnMark);
}

void FidoProcess::OnListClick(const QPoint& point) {
    // The row under the click, checked against the list, fixed before
    // anything is asked.
    const ReportList::SubItemHit hit = m_list->SubItemHitTest(point);
    // Clicks outside any row, or on a row past the credential count, are ignored.
    if (hit.row < 0 || static_cast<uint32_t>(hit.row) >= m_credentials->count) return;
    // The mark column deletes; any other column opens the detail dialog for that record.
    if (hit.column == kColumnMark) {
        DeleteCredential(hit.row);
        return;
    }
    KA_LOG(LOG_LEVEL_ERROR, "nRow=%d", hit.row);
    CPasskeyDetail detail(this);
    detail.SetCredential(m_credentials->records[hit.row]);
    RunDialog(detail);
}

void FidoProcess::DeleteCredential(int row) {
    if (g_hDevice == 0) return;
    const KeyTurn turn(this, m_openDialogs);
    if (!turn) return;
    const DevGeneration generation;
    // Copied before any dialog runs, so the id to delete stays fixed even if the table changes
    // while a dialog is open.
    const CredentialRecord target = m_credentials->records[row];
    // A length at or beyond the field's capacity is cut to capacity minus one, so both the call
    // and the comparison below read only inside credId.
    const uint32_t credIdLen =
        target.credIdLen < CRED_FIELD_CAPACITY ? target.credIdLen : CRED_FIELD_CAPACITY - 1;

    CPostMsg question(this);
    question.SetTitle(QStringLiteral("Warning"));
    question.SetText(QStringLiteral("\nDo you want to delete this credential?"), QString(),
                     QString());
    // Confirmation, then a PIN check, each followed by a check that the same key is still
    // connected.
    if (RunDialog(question) != IDOK || !generation.Current()) return;
    CVerifyPIN verify(this);
    if (RunDialog(verify) != IDOK || !generation.Current()) return;
    const Utf8Secret& pin = verify.Pin();
    const uint32_t result = CurrentDeviceApi()->FidoDeleteCredential(
        g_hDevice, pin.data(), pin.size(), target.credId, credIdLen);
    if (KeyHeldElsewhere(this, m_openDialogs, result)) return;
    if (result != 0) {
        Message(kError, QStringLiteral("Delete credential failed"), 1);
        return;
    }
    // Out of the page's table by its id: the row that was clicked.
    CredentialList& list = *m_credentials;
    // Only the first record with the same length and the same leading credIdLen bytes is removed;
    // if none matches, the table stays as it was.
    for (uint32_t i = 0; i < list.count; ++i) {
        const CredentialRecord& r = list.records[i];
        if (r.credIdLen != target.credIdLen || std::memcmp(r.credId, target.credId, credIdLen) != 0)
            continue;
        // Shifts the later records down one place and zeroes the freed last slot: with 3 records
        // and i = 0, records 1 and 2 move to 0 and 1, slot 2 is cleared, count becomes 2 and
        // remaining rises by one.
        std::memmove(&list.records[i], &list.records[i + 1],
                     (list.count - i - 1) * sizeof(CredentialRecord));
        std::memset(&list.records[list.count - 1], 0, sizeof(CredentialRecord));
        --list.count;
        ++list.remaining;
        break;
    }
    FillCredentialList();
}

void FidoProcess::OnBack() {
    // A list still being read is no longer wanted: its read stops at its
    // next step (a wait for the key's lock at once), and the key is free
    // again once it has.
    StopEnumeration();
    SetView(kViewMain);
    // Only the rows shown are cleared; m_credentials keeps the last list read.
    m_list->DeleteAllItems();
}

void FidoProcess::LogListHover() {
    KA_LOG(LOG_LEVEL_ERROR, "m_list_credential.m_nOnColnum=%d, m_list_credential.m_nSelectnum=%d",
           m_list->m_nOnColnum, m_list->m_nSelectnum);
}

void FidoProcess::ResetView() {
    // Dialogs close first, then any read is stopped and joined, and only then are the table, the
    // rows and the usage line emptied.
    m_openDialogs.CloseAll();
    StopEnumeration();
    // Zeroing sets count to 0, so clicks on the list find no row until a new list is read.
    std::memset(m_credentials.get(), 0, sizeof(CredentialList));
    m_list->DeleteAllItems();
    m_stcUsage->SetWindowText(QString());
    m_u4TotalSlots = 0;
    SetView(kViewMain);
}
