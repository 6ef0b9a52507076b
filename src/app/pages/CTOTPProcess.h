// Page 6: the TOTP and HOTP accounts on the key, as six cards a view with
// paging, a quick-find box, the count of used slots, and add, copy and delete.
// The page keeps the cache of the key's accounts (g_OtpAccounts) and
// refreshes the cards' codes when a 30- or 60-second period begins, by the
// period's index, so a late or doubled timer tick neither skips nor repeats
// a refresh. A code is never shown or copied past its period: when its
// refresh cannot run at once (the key busy, the page hidden) the card shows
// it masked, without a countdown, until the new code is read. Time comes
// from an injectable clock.
//
// Threads: everything here runs on the UI thread. A code that needs the
// key's button is fetched by a worker, which posts its result by value; the
// page matches it to its account by name and issuer, captured when the fetch
// started. A reload that finds the key busy is retried by a UI timer; a
// refresh of codes that meets another program's hold on the key's lock is
// tried again on a timer without waiting for the lock, so the window waits
// for that program once and the codes come back soon after it lets go.
#pragma once
#include <QFont>
#include <QPointer>
#include <QTimer>
#include <functional>
#include <memory>

#include "app/common/OpenDialogs.h"
#include "app/common/WorkerThread.h"
#include "app/monitor/ProcessGlobals.h"
#include "app/pages/OtpAccountCache.h"
#include "ui/MyCDialogEx.h"

class CButtonEx;
class CXColorStatic;
class QLineEdit;
namespace tw {
class WindowMessage;
}

class CTOTPProcess : public MyCDialogEx {
    Q_OBJECT
  public:
    static constexpr UINT kTemplateId = 118;
    enum : int {
        kIdCard1 = 1079,  // cards 1079-1084
        kIdSearchFrame = 1085,
        kIdSearch = 1086,
        kIdSearchIcon = 1087,
        kIdAdd = 1088,
        kIdCopy = 1089,
        kIdDelete = 1090,
        kIdEmpty = 1091,
        kIdPrevPage = 1092,
        kIdNextPage = 1093,
        kIdCopied = 1094,
        kIdHint = 1095,
        kIdPress = 1096,
        kIdUsage = 1124,
    };
    enum : int { kTimerCountdown = 1000, kTimerSecond = 1001 };
    static constexpr int kCards = 6;
    // Reload modes: the whole list, the codes of 30-second accounts, the
    // codes of every time-based account; -1 clears everything.
    enum : int { kReloadClear = -1, kReloadFull = 0, kReloadCodes30 = 1, kReloadCodesAll = 2 };
    enum : int { kViewAll = 1, kViewSearch = 2 };

    // Seconds since 1970.
    using Clock = std::function<int64_t()>;

    explicit CTOTPProcess(QWidget* parent);
    ~CTOTPProcess() override;

    // Before the timers start; the system's clock unless set.
    void SetClock(Clock clock);
    // Starts the 50-ms countdown timer and the one-second timer, once.
    void StartTimers();
    // A timer's work: both follow the clock (codes past their period, the
    // period boundaries); 1000 then repaints the countdown marks, 1001 counts
    // down the shown HOTP codes' time. Tests call it after moving the clock.
    void OnTimer(int id);

    // Remembers a reload for the next showing of the page.
    void SetPendingReload(int mode);
    // Runs a reload now (or defers it: page hidden, key busy). 0, or the
    // failing device result.
    uint32_t ReloadAccounts(int mode);
    // Each time the page is shown.
    void RunPendingReload();
    // The key went away: dialogs closed top-first, the code worker ended,
    // the search results and notices dropped.
    void ResetView();
    OpenDialogs& Dialogs() { return m_openDialogs; }

    // What the page shows, for tests and tools.
    int ViewMode() const { return m_nViewMode; }
    int PageIndex() const { return m_nViewMode == kViewAll ? m_nPageAll : m_nPageSearch; }
    int SelectedCard() const { return m_nSelectedCard; }
    int PendingReload() const { return m_nPendingReload; }
    bool IsCardVisible(int card) const;
    // The record card `card` (1-6) shows, null when none.
    const OtpAccountRecord* CardRecord(int card) const;
    // The character in a card's avatar: the issuer's first (the name's when
    // there is no issuer), upper-cased; empty when the card shows nothing.
    QString CardInitial(int card) const;
    // The code line of a card as drawn ("123 456", "*** ***"), empty when
    // the card shows nothing.
    QString CardCodeText(int card) const;
    // The label line of a card as drawn: issuer and name, cut with "…" when
    // longer than the line (the card's tooltip holds it whole).
    QString CardLabelText(int card) const;
    // The card's countdown: degrees of its period gone, -1 without a mark.
    int CountdownAngle(int card) const;
    QRect CardRect(int card) const;
    QString UsageText() const;
    QString EmptyText() const;  // empty when the label is hidden
    bool IsCodeFetchRunning() const;

  protected:
    bool OnInitDialog() override;
    bool PreTranslateMessage(QKeyEvent* event, QWidget* target) override;
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    // The search box and the frame around it.
    static constexpr COLORREF kSearchGround = RGB(243, 246, 251);
    static constexpr COLORREF kSearchText = RGB(195, 195, 214);

    // ---- list, reloads, paging, search (CTOTPProcess.cpp)
    const OtpAccountTable& ViewTable() const;
    OtpAccountTable& ViewTable();
    int& ViewPage();
    uint32_t LoadAll(uint32_t handle);
    uint32_t LoadCodes(uint32_t handle, int mode);
    void ShowUsage(uint32_t handle, int logLine);
    void DeferReload(int mode);
    void OnRetryReload();
    // A refresh of codes met another program's hold on the key: tried again
    // without waiting until it gets through (later refreshes join it).
    void RetryWhileHeld(int mode);
    void OnHeldRetry();
    void StopHeldRetry();
    void UpdateCardVisibility();
    void InvalidateCards();
    void UpdateToolTips();
    CXColorStatic* AddEmptyLabel();
    void ShowEmptyLabel(const QString& text);
    void ContentChanged();
    void OnBnClickedPrevPage();
    void OnBnClickedNextPage();
    void OnBnClickedAdd();
    void OnEnChangeSearch();
    void OnEnSetfocusSearch();
    void OnEnKillfocusSearch();
    void OnSecondTick();
    // Follows the clock: the countdowns' seconds, codes whose period has
    // ended, and the refresh when a period begins.
    void FollowClock();
    // Wipes the codes whose period has ended by `t` and repaints the cards;
    // true when one went.
    bool WipePastCodes(int64_t t);
    void CountDownPressCodes(OtpAccountTable& table);

    // ---- cards and their actions (CTOTPProcessCards.cpp)
    void DrawCard(QPainter& dc, int card);
    void DrawCountdown(QPainter& dc, int card);
    QRect MarkRect(int card) const;
    void OnCountdownTick();
    void SelectCard(int card);
    void OnCardClicked(int card);
    void OnCardDoubleClicked(int card);
    void OnBnClickedCopy();
    void OnBnClickedDelete();
    // Copies the record's code unless it has none to show; true when copied.
    bool CopyCode(const OtpAccountRecord& record);
    void ShowNoticeLater(int kind);
    void ShowNotice(int kind);
    void HidePressNotice();
    bool NeedsPress(const OtpAccountRecord& record) const;
    // The record holds a code of a period that has not ended.
    bool IsCodeShown(const OtpAccountRecord& record) const;
    // The fetch keeps `turn` (the key) until its call has returned.
    void StartCodeFetch(int card, bool touch, DevBusyGuard turn);
    struct CodeFetch;
    struct FetchedCode;
    LRESULT OnWorkerMessage(tw::WindowMessage& message);
    void OnCodeFetched(const FetchedCode& fetched);
    void EndCodeFetch(bool cancel);

    CXColorStatic* m_stcCards[kCards];
    int m_bCardVisible[kCards] = {};
    QLineEdit* m_editSearch;
    bool m_bTimersStarted = false;
    int m_nPageAll = 0;
    int m_nPageSearch = 0;
    int m_nSelectedCard = 0;
    int m_nViewMode = kViewAll;
    OtpAccountTable m_SearchResults{};
    CButtonEx* m_btnCopy;
    CButtonEx* m_btnDelete;
    CButtonEx* m_btnAdd;
    CButtonEx* m_btnPrev;
    CButtonEx* m_btnNext;
    CXColorStatic* m_stcSearchFrame;
    CXColorStatic* m_stcSearchIcon;
    CButtonEx* m_btnPressNotice;
    CButtonEx* m_btnCopiedNotice;
    CButtonEx* m_btnHintNotice;
    CXColorStatic* m_stcEmpty;
    OpenDialogs m_openDialogs;
    int m_nPendingReload = kReloadClear;
    CXColorStatic* m_stcUsage;

    Clock m_clock;
    // The period indexes (t / 30, t / 60) of the last second tick.
    int64_t m_nIndex30 = 0;
    int64_t m_nIndex60 = 0;
    uint32_t m_nSecondsIn30 = 0;
    uint32_t m_nSecondsIn60 = 0;
    // The second the countdown marks were last asked to repaint for.
    int64_t m_nMarksSecond = -1;
    QTimer m_countdownTimer;
    QTimer m_secondTimer;
    // A reload that found the key busy, retried until it is free.
    QTimer m_retryTimer;
    int m_nDeferredReload = kReloadClear;
    // A refresh of codes that met another program's hold, tried again until
    // the key is free.
    QTimer m_heldRetryTimer;
    int m_nHeldReload = kReloadClear;
    // Notices: "Copied", the hint, the press notice's "Time out".
    QTimer m_noticeDelay;
    int m_nNoticeKind = 0;
    QTimer m_copiedTimer;
    QTimer m_hintTimer;
    QTimer m_pressTimer;
    // The one code fetch that may run; its result comes in its message.
    WorkerThread m_codeWorker;
    std::shared_ptr<CodeFetch> m_fetch;
    uint64_t m_u8FetchSerial = 0;
    // Cancels the fetch on the key while the page ends it.
    WorkerThread m_cancelWorker;
    // Scratch for listings (too big for the stack).
    std::unique_ptr<OtpAccountTable> m_listing;
    QFont m_fontLetter;
    QFont m_fontCode;
    QFont m_fontLabel;
};
