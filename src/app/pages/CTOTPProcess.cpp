// The TOTP page's list: the cache, reloads, timers, paging, search and adding.
// The cards' drawing and actions are in CTOTPProcessCards.cpp.
#include "app/pages/CTOTPProcess.h"

#include <QLineEdit>
#include <algorithm>
#include <ctime>

#include "app/common/KeyTurn.h"
#include "app/common/PageDialogs.h"
#include "app/dialogs/CAddAcount.h"
#include "app/monitor/DeviceApiTable.h"
#include "app/pages/OtpLogLines.h"
#include "device/KeyLockWait.h"
#include "platform/WindowMessage.h"
#include "runtime/KaLog.h"
#include "runtime/KaSafeStr.h"
#include "ui/BitmapIds.h"
#include "ui/CButtonEx.h"
#include "ui/CXColorStatic.h"
#include "ui/DialogTemplate.h"
#include "ui/UiColor.h"
#include "ui/UiFont.h"

namespace {

constexpr COLORREF kGreyText = RGB(150, 150, 150);
constexpr COLORREF kWhite = RGB(255, 255, 255);
constexpr int kCountdownMs = 50;
constexpr int kSecondMs = 1000;
// How often a reload that found the key busy looks again.
constexpr int kRetryMs = 20;
// How often a refresh that met another program's hold on the key tries
// again (each try takes the key's lock only if it is free at once).
constexpr int kHeldRetryMs = 200;
const QString kQuickFind = QStringLiteral("Quick Find");

int64_t SystemClock() {
    return static_cast<int64_t>(std::time(nullptr));
}

// Which of two waiting reloads to keep: a full load is never replaced, and
// the codes of every account outrank those of the 30-second ones.
int StrongerReload(int pending, int mode) {
    if (pending == CTOTPProcess::kReloadFull) return pending;
    if (pending == CTOTPProcess::kReloadCodesAll && mode == CTOTPProcess::kReloadCodes30)
        return pending;
    return mode;
}

}  // namespace

CTOTPProcess::CTOTPProcess(QWidget* parent)
    : MyCDialogEx(kTemplateId, parent),
      m_clock(SystemClock),
      m_listing(std::make_unique<OtpAccountTable>()) {
    otp::ClearTable(g_OtpAccounts);
    for (int k = 1; k <= kCards; ++k) {
        m_stcCards[k - 1] = tw::AddControl<CXColorStatic>(this, kIdCard1 + k - 1, CardRect(k),
                                                          QString(), SS_NOTIFY);
        connect(m_stcCards[k - 1], &CXColorStatic::clicked, this, [this, k] { OnCardClicked(k); });
        connect(m_stcCards[k - 1], &CXColorStatic::doubleClicked, this,
                [this, k] { OnCardDoubleClicked(k); });
    }
    m_stcSearchFrame = tw::AddControl<CXColorStatic>(this, kIdSearchFrame, QRect(20, 14, 220, 32));
    m_editSearch = tw::AddControl<QLineEdit>(this, kIdSearch, QRect(32, 20, 166, 20));
    m_stcSearchIcon = tw::AddControl<CXColorStatic>(this, kIdSearchIcon, QRect(204, 18, 24, 24));
    m_btnCopy = tw::AddControl<CButtonEx>(this, kIdCopy, QRect(375, 12, 30, 36));
    m_btnDelete = tw::AddControl<CButtonEx>(this, kIdDelete, QRect(415, 12, 30, 36));
    m_btnAdd = tw::AddControl<CButtonEx>(this, kIdAdd, QRect(455, 12, 30, 36));
    m_btnPrev =
        tw::AddControl<CButtonEx>(this, kIdPrevPage, QRect(390, 340, 40, 30), QStringLiteral("<"));
    m_btnNext =
        tw::AddControl<CButtonEx>(this, kIdNextPage, QRect(440, 340, 40, 30), QStringLiteral(">"));
    m_btnCopiedNotice = tw::AddControl<CButtonEx>(this, kIdCopied, QRect(160, 341, 220, 28),
                                                  QStringLiteral("Copied"));
    m_btnHintNotice = tw::AddControl<CButtonEx>(this, kIdHint, QRect(160, 341, 220, 28));
    m_btnPressNotice = tw::AddControl<CButtonEx>(this, kIdPress, QRect(160, 341, 220, 28),
                                                 QStringLiteral("Press the button for code"));
    // "No accounts" and "No accounts found" stand in the first slot.
    m_stcEmpty = AddEmptyLabel();
    m_stcUsage = tw::AddControl<CXColorStatic>(this, kIdUsage, QRect(20, 345, 130, 22));

    connect(m_btnAdd, &CButtonEx::clicked, this, [this] { OnBnClickedAdd(); });
    connect(m_btnCopy, &CButtonEx::clicked, this, [this] { OnBnClickedCopy(); });
    connect(m_btnDelete, &CButtonEx::clicked, this, [this] { OnBnClickedDelete(); });
    connect(m_btnPrev, &CButtonEx::clicked, this, [this] { OnBnClickedPrevPage(); });
    connect(m_btnNext, &CButtonEx::clicked, this, [this] { OnBnClickedNextPage(); });
    connect(m_editSearch, &QLineEdit::textChanged, this, [this] { OnEnChangeSearch(); });

    for (QTimer* timer : {&m_countdownTimer, &m_secondTimer, &m_retryTimer, &m_heldRetryTimer,
                          &m_noticeDelay, &m_copiedTimer, &m_hintTimer, &m_pressTimer})
        timer->setParent(this);
    m_countdownTimer.setInterval(kCountdownMs);
    m_secondTimer.setInterval(kSecondMs);
    m_retryTimer.setInterval(kRetryMs);
    m_heldRetryTimer.setInterval(kHeldRetryMs);
    connect(&m_countdownTimer, &QTimer::timeout, this, [this] { OnTimer(kTimerCountdown); });
    connect(&m_secondTimer, &QTimer::timeout, this, [this] { OnTimer(kTimerSecond); });
    connect(&m_retryTimer, &QTimer::timeout, this, [this] { OnRetryReload(); });
    connect(&m_heldRetryTimer, &QTimer::timeout, this, [this] { OnHeldRetry(); });
    for (QTimer* timer : {&m_noticeDelay, &m_copiedTimer, &m_hintTimer, &m_pressTimer})
        timer->setSingleShot(true);
    m_noticeDelay.setInterval(200);
    m_copiedTimer.setInterval(1500);
    m_hintTimer.setInterval(1500);
    m_pressTimer.setInterval(1000);
    connect(&m_noticeDelay, &QTimer::timeout, this, [this] { ShowNotice(m_nNoticeKind); });
    connect(&m_copiedTimer, &QTimer::timeout, m_btnCopiedNotice, &QWidget::hide);
    connect(&m_hintTimer, &QTimer::timeout, m_btnHintNotice, &QWidget::hide);
    connect(&m_pressTimer, &QTimer::timeout, this, [this] { HidePressNotice(); });

    tw::InstallMessageHandler(
        this, [this](tw::WindowMessage& message) { return OnWorkerMessage(message); });
    SetClock(SystemClock);
}

CTOTPProcess::~CTOTPProcess() {
    EndCodeFetch(true);
    otp::ClearTable(m_SearchResults);
    otp::ClearTable(*m_listing);
}

void CTOTPProcess::SetClock(Clock clock) {
    m_clock = clock ? std::move(clock) : Clock(SystemClock);
    const int64_t t = m_clock();
    m_nIndex30 = t / 30;
    m_nIndex60 = t / 60;
    m_nSecondsIn30 = static_cast<uint32_t>(t % 30);
    m_nSecondsIn60 = static_cast<uint32_t>(t % 60);
}

bool CTOTPProcess::OnInitDialog() {
    MyCDialogEx::OnInitDialog();
    m_editSearch->setFont(tw::MakePointFont(QStringLiteral("Tahoma"), 13));
    m_editSearch->setFrame(false);
    m_editSearch->setMaxLength(64);
    m_editSearch->setText(kQuickFind);

    const std::tuple<CButtonEx*, int, const char*> notices[] = {
        {m_btnPressNotice, 7, "Press the button for code"},
        {m_btnCopiedNotice, 6, "Copied"},
        {m_btnHintNotice, 8, "Double click to press the button"}};
    for (const auto& [notice, style, text] : notices) {
        notice->SetColorStyle(style);
        notice->SetFontSize(12);
        notice->SetWindowText(QString::fromLatin1(text));
        notice->hide();
        notice->setEnabled(false);
    }
    m_btnAdd->SetBitmaps(bmp::kAddAccount, kWhite, bmp::kAddAccount, kWhite);
    m_btnCopy->SetBitmaps(bmp::kCopy, kWhite, bmp::kCopy, kWhite);
    m_btnDelete->SetBitmaps(bmp::kDeleteAccount, kWhite, bmp::kDeleteAccount, kWhite);
    m_stcEmpty->SetBold(1);
    m_stcEmpty->SetFontSize(16);
    m_stcEmpty->SetTextColor(kGreyText);
    m_stcEmpty->hide();
    m_stcUsage->SetFontSize(14);
    m_stcUsage->SetTextColor(kGreyText);
    // Tool tips: white on grey. A style sheet on the page overrides the
    // palettes of its children, so the search box's colours are said here too.
    setStyleSheet(QStringLiteral(
                      "QToolTip { background-color: rgb(121,121,121); color: white; border: none; }"
                      "QLineEdit#%1 { background-color: %2; color: %3; border: none; }")
                      .arg(tw::ControlObjectName(kIdSearch), tw::ToQColor(kSearchGround).name(),
                           tw::ToQColor(kSearchText).name()));
    m_fontLetter = tw::MakePointFont(QStringLiteral("Arial"), 15);
    m_fontCode = tw::MakePointFont(QStringLiteral("Arial"), 18);
    m_fontLabel = tw::MakePointFont(QStringLiteral("Arial"), 10);
    UpdateCardVisibility();
    UpdateToolTips();
    return true;
}

bool CTOTPProcess::PreTranslateMessage(QKeyEvent* event, QWidget*) {
    const int key = event->key();
    return key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Escape;
}

// ---- timers

void CTOTPProcess::StartTimers() {
    if (m_bTimersStarted) return;
    m_bTimersStarted = true;
    m_countdownTimer.start();
    m_secondTimer.start();
}

void CTOTPProcess::OnTimer(int id) {
    if (id == kTimerCountdown) {
        FollowClock();
        OnCountdownTick();
    }
    if (id == kTimerSecond) OnSecondTick();
}

void CTOTPProcess::OnSecondTick() {
    FollowClock();
    CountDownPressCodes(g_OtpAccounts);
    if (m_nViewMode == kViewSearch) CountDownPressCodes(m_SearchResults);
}

void CTOTPProcess::FollowClock() {
    const int64_t t = m_clock();
    m_nSecondsIn30 = static_cast<uint32_t>(t % 30);
    m_nSecondsIn60 = static_cast<uint32_t>(t % 60);
    // Codes whose period has ended go at once, whether or not their refresh
    // can run now: the card shows them masked until the new code is read.
    WipePastCodes(t);
    // A new period starts when its index changes: however late or often
    // the ticks come (both timers look), each boundary refreshes once.
    const int64_t index30 = t / 30;
    const int64_t index60 = t / 60;
    const bool new30 = index30 != m_nIndex30;
    const bool new60 = index60 != m_nIndex60;
    m_nIndex30 = index30;
    m_nIndex60 = index60;
    if (new60)
        ReloadAccounts(kReloadCodesAll);
    else if (new30)
        ReloadAccounts(kReloadCodes30);
}

bool CTOTPProcess::WipePastCodes(int64_t t) {
    const bool cache = otp::WipePastCodes(g_OtpAccounts, t);
    const bool found = otp::WipePastCodes(m_SearchResults, t);
    if (!cache && !found) return false;
    InvalidateCards();
    return true;
}

void CTOTPProcess::CountDownPressCodes(OtpAccountTable& table) {
    for (uint32_t i = 0; i < std::min(table.count, OTP_TABLE_MAX); ++i) {
        OtpAccountRecord& r = table.records[i];
        if (r.isTotp != 0 || otp::PressCodeState(r) != 1) continue;
        if (otp::PressCodeSeconds(r) > 0) --otp::PressCodeSeconds(r);
        if (otp::PressCodeSeconds(r) == 0) otp::PressCodeState(r) = 2;
    }
}

// ---- reloads

void CTOTPProcess::SetPendingReload(int mode) {
    m_nPendingReload =
        m_nPendingReload == kReloadClear ? mode : StrongerReload(m_nPendingReload, mode);
}

void CTOTPProcess::RunPendingReload() {
    const int mode = m_nPendingReload;
    m_nPendingReload = kReloadClear;
    if (mode == kReloadClear) return;
    if (mode == kReloadFull && g_hDevice != 0 && g_bDevBusy != 0) {
        // Reading the list is what the click on the tile asked for: while
        // other work holds the key, it gives up and says why, as every
        // action does, and waits for the next showing.
        const KeyTurn turn(this, m_openDialogs);
        if (!turn) {
            SetPendingReload(mode);
            return;
        }
    }
    ReloadAccounts(mode);
}

void CTOTPProcess::DeferReload(int mode) {
    m_nDeferredReload =
        m_nDeferredReload == kReloadClear ? mode : StrongerReload(m_nDeferredReload, mode);
    if (!m_retryTimer.isActive()) m_retryTimer.start();
}

void CTOTPProcess::OnRetryReload() {
    if (g_bDevBusy != 0) return;
    m_retryTimer.stop();
    const int mode = m_nDeferredReload;
    m_nDeferredReload = kReloadClear;
    if (mode != kReloadClear) ReloadAccounts(mode);
}

void CTOTPProcess::RetryWhileHeld(int mode) {
    m_nHeldReload = m_nHeldReload == kReloadClear ? mode : StrongerReload(m_nHeldReload, mode);
    if (!m_heldRetryTimer.isActive()) m_heldRetryTimer.start();
}

void CTOTPProcess::StopHeldRetry() {
    m_heldRetryTimer.stop();
    m_nHeldReload = kReloadClear;
}

void CTOTPProcess::OnHeldRetry() {
    const uint32_t handle = g_hDevice;
    if (handle == 0) {
        StopHeldRetry();
        return;
    }
    if (isHidden()) {
        // The next showing of the page reads the codes.
        SetPendingReload(m_nHeldReload);
        StopHeldRetry();
        return;
    }
    // Work of this program has the key: the next try comes after it.
    const DevBusyGuard busy;
    if (!busy.owned()) return;
    uint32_t result = 0;
    {
        // A try, never a wait: the window waited for the other program once
        // already, at the refresh that met its hold.
        const ScopedKeyLockWait noWait(0);
        result = LoadCodes(handle, m_nHeldReload);
    }
    if (result == DEV_ERR_KEY_LOCK_HELD) return;
    StopHeldRetry();
    WipePastCodes(m_clock());
}

uint32_t CTOTPProcess::ReloadAccounts(int mode) {
    if (mode == kReloadClear) {
        TOTP_LOG_AT(otplog::kKeyGone, LOG_LEVEL_ERROR, "TOTP type init function called");
        m_retryTimer.stop();
        m_nDeferredReload = kReloadClear;
        StopHeldRetry();
        m_nPendingReload = kReloadClear;
        otp::ClearTable(g_OtpAccounts);
        otp::ClearTable(m_SearchResults);
        m_nPageAll = m_nPageSearch = 0;
        m_nSelectedCard = 0;
        m_nViewMode = kViewAll;
        UpdateCardVisibility();
        InvalidateCards();
        {
            const QSignalBlocker block(m_editSearch);
            m_editSearch->setText(m_editSearch->hasFocus() ? QString() : kQuickFind);
        }
        m_stcUsage->SetWindowText(QString());
        m_stcEmpty->hide();
        ResetView();
        return 0;
    }
    const uint32_t handle = g_hDevice;
    if (handle == 0) return 0;
    if (isHidden() && mode != kReloadFull) {
        SetPendingReload(mode);
        return 0;
    }
    // While a refresh waits for another program to let go of the key, a
    // later one joins it rather than waiting for that program again.
    if (mode != kReloadFull && m_nHeldReload != kReloadClear) {
        RetryWhileHeld(mode);
        return 0;
    }
    DevBusyGuard busy;
    if (!busy.owned()) {
        DeferReload(mode);
        return 0;
    }
    const uint32_t result = mode == kReloadFull ? LoadAll(handle) : LoadCodes(handle, mode);
    if (result == DEV_ERR_KEY_LOCK_HELD && mode != kReloadFull) RetryWhileHeld(mode);
    // A listing that lasted into the next period brought codes already past.
    WipePastCodes(m_clock());
    return result;
}

void CTOTPProcess::ShowUsage(uint32_t handle, int logLine) {
    uint32_t total = 0;
    uint32_t used = 0;
    const uint32_t result = CurrentDeviceApi()->OTPGetUsage(handle, &total, &used);
    if (result != 0) {
        TOTP_LOG_AT(logLine, LOG_LEVEL_ERROR, "u4Result = %08X", result);
        return;
    }
    m_stcUsage->SetWindowText(QStringLiteral("%1/%2 used").arg(g_OtpAccounts.count).arg(total));
}

uint32_t CTOTPProcess::LoadAll(uint32_t handle) {
    // Read beside the cache: a key that another program holds leaves the
    // cards as they were, and the next showing of the page reads again.
    OtpAccountTable& listing = *m_listing;
    otp::ClearTable(listing);
    uint32_t count = 0;
    // Taken before the key is asked: its codes are of that time or later.
    const int64_t listedAt = m_clock();
    const uint32_t result = CurrentDeviceApi()->OTPEnumAccount(handle, &listing, &count);
    if (result == DEV_ERR_KEY_LOCK_HELD) {
        otp::ClearTable(listing);
        SetPendingReload(kReloadFull);
        KeyHeldElsewhere(this, m_openDialogs, result);
        return result;
    }
    otp::ClearTable(g_OtpAccounts);
    if (result == 0)
        g_OtpAccounts = listing;
    else
        TOTP_LOG_AT(otplog::kFullLoadList, LOG_LEVEL_ERROR, "u4Result = %08X", result);
    otp::ClearTable(listing);
    g_OtpAccounts.count = std::min(g_OtpAccounts.count, OTP_TABLE_MAX);
    otp::SetListedCodeEnds(g_OtpAccounts, listedAt);
    if (result == 0) ShowUsage(handle, otplog::kFullLoadUsage);
    otp::SortAccounts(g_OtpAccounts);
    if (m_nViewMode == kViewSearch)
        otp::FilterAccounts(g_OtpAccounts, m_editSearch->text(), &m_SearchResults);
    ContentChanged();
    if (m_nViewMode == kViewAll)
        ShowEmptyLabel(g_OtpAccounts.count == 0 ? QStringLiteral("No accounts") : QString());
    return result;
}

uint32_t CTOTPProcess::LoadCodes(uint32_t handle, int mode) {
    OtpAccountTable& listing = *m_listing;
    otp::ClearTable(listing);
    uint32_t count = 0;
    const int64_t listedAt = m_clock();
    uint32_t result = CurrentDeviceApi()->OTPEnumAccount(handle, &listing, &count);
    if (result != 0) {
        // A hold that is being waited out was logged when it was met.
        if (result != DEV_ERR_KEY_LOCK_HELD || m_nHeldReload == kReloadClear)
            TOTP_LOG_AT(mode == kReloadCodes30 ? otplog::kCodes30List : otplog::kCodesAllList,
                        LOG_LEVEL_ERROR, "u4Result = %08X", result);
        return result;
    }
    ShowUsage(handle, mode == kReloadCodes30 ? otplog::kCodes30Usage : otplog::kCodesAllUsage);
    const auto refresh = [mode, listedAt](OtpAccountTable& table, const OtpAccountRecord& listed) {
        const int found = otp::FindAccount(table, otp::AccountKey::Of(listed));
        if (found < 0) return;
        OtpAccountRecord& r = table.records[found];
        const bool wanted = mode == kReloadCodes30 ? r.period == 30 : r.period != 1;
        if (!wanted) return;
        // A code of the listed period or a later one (a press fetched it
        // since the period began) stays: the listing brings the same code,
        // or none for an account behind the key's button.
        const bool current = r.isTotp != 0 && r.period != 0 && otp::CodeLength(r) != 0 &&
                             otp::CodeEnd(r) >= otp::ListedCodeEnd(listedAt, r.period);
        if (otp::CodeHeld(r) == 0 && otp::PressCodeState(r) == 0 && !current) {
            otp::SetCode(r, listed.code, sizeof(listed.code));
            if (r.isTotp != 0) otp::CodeEnd(r) = otp::ListedCodeEnd(listedAt, r.period);
        } else {
            otp::CodeHeld(r) = 0;
        }
    };
    for (uint32_t i = 0; i < std::min(listing.count, OTP_TABLE_MAX); ++i) {
        refresh(g_OtpAccounts, listing.records[i]);
        if (m_nViewMode == kViewSearch) refresh(m_SearchResults, listing.records[i]);
    }
    otp::ClearTable(listing);
    UpdateCardVisibility();
    InvalidateCards();
    if (m_nViewMode == kViewAll)
        ShowEmptyLabel(g_OtpAccounts.count == 0 ? QStringLiteral("No accounts") : QString());
    return 0;
}

// ---- the view

const OtpAccountTable& CTOTPProcess::ViewTable() const {
    return m_nViewMode == kViewAll ? g_OtpAccounts : m_SearchResults;
}

OtpAccountTable& CTOTPProcess::ViewTable() {
    return m_nViewMode == kViewAll ? g_OtpAccounts : m_SearchResults;
}

int& CTOTPProcess::ViewPage() {
    return m_nViewMode == kViewAll ? m_nPageAll : m_nPageSearch;
}

void CTOTPProcess::ContentChanged() {
    // Which account a card shows may have changed: nothing stays selected.
    m_nSelectedCard = 0;
    UpdateCardVisibility();
    InvalidateCards();
    UpdateToolTips();
}

void CTOTPProcess::UpdateCardVisibility() {
    const int count = static_cast<int>(std::min(ViewTable().count, OTP_TABLE_MAX));
    int& page = ViewPage();
    const int lastPage = count > 0 ? (count - 1) / kCards : 0;
    page = std::clamp(page, 0, lastPage);
    const int remaining = count - page * kCards;
    for (int k = 1; k <= kCards; ++k) {
        m_bCardVisible[k - 1] = k <= remaining ? 1 : 0;
        m_stcCards[k - 1]->setVisible(m_bCardVisible[k - 1] != 0);
    }
    const bool connected = g_hDevice != 0;
    m_btnAdd->setVisible(connected);
    m_btnPrev->setVisible(connected);
    m_btnNext->setVisible(connected);
    if (!connected) m_nSelectedCard = 0;
    if (m_nSelectedCard != 0 && !m_bCardVisible[m_nSelectedCard - 1]) m_nSelectedCard = 0;
    m_btnCopy->setVisible(m_nSelectedCard != 0);
    m_btnDelete->setVisible(m_nSelectedCard != 0);
    m_btnNext->setEnabled(remaining > kCards);
    m_btnPrev->setEnabled(true);
}

void CTOTPProcess::InvalidateCards() {
    for (int k = 1; k <= kCards; ++k) update(CardRect(k));
}

void CTOTPProcess::UpdateToolTips() {
    for (int k = 1; k <= kCards; ++k) {
        const OtpAccountRecord* record = CardRecord(k);
        m_stcCards[k - 1]->setToolTip(record ? otp::AccountLabel(*record) : QString());
    }
    m_btnAdd->setToolTip(QStringLiteral("Add account"));
    m_btnCopy->setToolTip(QStringLiteral("Copy OTP"));
    m_btnDelete->setToolTip(QStringLiteral("Delete account"));
}

void CTOTPProcess::ShowEmptyLabel(const QString& text) {
    m_stcEmpty->SetWindowText(text);
    m_stcEmpty->setVisible(!text.isEmpty());
}

QString CTOTPProcess::EmptyText() const {
    return m_stcEmpty->isVisible() ? m_stcEmpty->GetWindowText() : QString();
}

QString CTOTPProcess::UsageText() const {
    return m_stcUsage->GetWindowText();
}

bool CTOTPProcess::IsCardVisible(int card) const {
    return card >= 1 && card <= kCards && m_bCardVisible[card - 1] != 0;
}

const OtpAccountRecord* CTOTPProcess::CardRecord(int card) const {
    if (!IsCardVisible(card)) return nullptr;
    const int page = m_nViewMode == kViewAll ? m_nPageAll : m_nPageSearch;
    const uint32_t index = static_cast<uint32_t>(page * kCards + card - 1);
    const OtpAccountTable& table = ViewTable();
    if (index >= std::min(table.count, OTP_TABLE_MAX)) return nullptr;
    return &table.records[index];
}

QRect CTOTPProcess::CardRect(int card) const {
    const int column = (card - 1) % 2;
    const int row = (card - 1) / 2;
    return QRect(20 + column * 240, 60 + row * 90, 220, 80);
}

// ---- paging

void CTOTPProcess::OnBnClickedPrevPage() {
    int& page = ViewPage();
    if (page > 0) --page;
    ContentChanged();
}

void CTOTPProcess::OnBnClickedNextPage() {
    ++ViewPage();
    ContentChanged();
}

// ---- quick find

bool CTOTPProcess::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_editSearch) {
        if (event->type() == QEvent::FocusIn) OnEnSetfocusSearch();
        if (event->type() == QEvent::FocusOut) OnEnKillfocusSearch();
    }
    return MyCDialogEx::eventFilter(watched, event);
}

void CTOTPProcess::OnEnSetfocusSearch() {
    if (m_nViewMode != kViewAll) return;
    const QSignalBlocker block(m_editSearch);
    m_editSearch->clear();
}

void CTOTPProcess::OnEnKillfocusSearch() {
    update(m_stcSearchIcon->geometry());
    if (m_nViewMode != kViewAll) return;
    const QSignalBlocker block(m_editSearch);
    m_editSearch->setText(kQuickFind);
}

void CTOTPProcess::OnEnChangeSearch() {
    // Only what the user types searches (never the hint).
    if (!m_editSearch->hasFocus()) return;
    const QString text = m_editSearch->text();
    if (text.isEmpty() && m_nViewMode == kViewAll) return;
    m_nPageAll = m_nPageSearch = 0;
    m_nViewMode = text.isEmpty() ? kViewAll : kViewSearch;
    otp::FilterAccounts(g_OtpAccounts, text, &m_SearchResults);
    if (m_nViewMode == kViewSearch)
        ShowEmptyLabel(m_SearchResults.count == 0 ? QStringLiteral("No accounts found")
                                                  : QString());
    else
        ShowEmptyLabel(g_OtpAccounts.count == 0 ? QStringLiteral("No accounts") : QString());
    ContentChanged();
}

// ---- adding

void CTOTPProcess::OnBnClickedAdd() {
    if (g_hDevice == 0) return;
    bool reloadAll = false;
    {
        // The key stays ours while the dialog is open: timed refreshes wait.
        const KeyTurn turn(this, m_openDialogs);
        if (!turn) {
            UpdateToolTips();
            return;
        }
        const DevGeneration generation;
        CAddAcount add(this);
        add.m_clock = m_clock;
        const int ended = RunPageDialog(m_openDialogs, add);
        if (!generation.Current()) return;
        if (ended == IDOK && add.m_nResult == 0) {
            if (m_nViewMode == kViewSearch) {
                otp::InsertOrReplace(m_SearchResults, add.m_NewAccount);
                otp::SortAccounts(m_SearchResults);
            }
            // A cache that cannot take it is read again from the key.
            reloadAll = !otp::InsertOrReplace(g_OtpAccounts, add.m_NewAccount);
            otp::SortAccounts(g_OtpAccounts);
            KaSecureZero(add.m_NewAccount.code, sizeof(add.m_NewAccount.code));
            ContentChanged();
            m_stcEmpty->hide();
            ShowUsage(g_hDevice, otplog::kAddUsage);
        }
    }
    if (reloadAll) ReloadAccounts(kReloadFull);
    UpdateToolTips();
}

CXColorStatic* CTOTPProcess::AddEmptyLabel() {
    // Inside the first slot's outline, centred, drawn straight over the
    // slot's ground: it covers no slot's outline.
    auto* label = tw::AddControl<CXColorStatic>(this, kIdEmpty, CardRect(1).adjusted(4, 4, -4, -4),
                                                QString(), SS_CENTER | SS_CENTERIMAGE);
    label->SetOpaqueTextCells(false);
    return label;
}
