// The TOTP page's cards: drawing (avatar, code, label, countdown or button
// mark), clicks and double clicks, copy, delete, the notices, and the code
// fetch that waits for the key's button.
#include <QClipboard>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPaintEvent>
#include <QPainter>
#include <atomic>
#include <cstring>

#include "app/common/AppMessages.h"
#include "app/common/KeyTurn.h"
#include "app/common/PageMessages.h"
#include "app/common/UserWaitCall.h"
#include "app/monitor/DeviceApiTable.h"
#include "app/pages/CTOTPProcess.h"
#include "app/pages/OtpLogLines.h"
#include "platform/WindowMessage.h"
#include "runtime/KaLog.h"
#include "runtime/KaSafeStr.h"
#include "ui/BitmapIds.h"
#include "ui/CButtonEx.h"
#include "ui/CImageOperation.h"
#include "ui/CXColorStatic.h"
#include "ui/TextElision.h"
#include "ui/UiColor.h"

namespace {

// From the code fetch's worker to the page, carrying its FetchedCode.
constexpr UINT WM_TOTP_CODE_FETCHED = WM_USER + 0x70;
// The key's user time-out, in the low half of a status-word result.
constexpr uint32_t kUserTimeout = 0x6FF9;
// A fetched HOTP code stays this many seconds.
constexpr uint32_t kPressCodeSeconds = 5;
// The code and label lines start this far right of the card's left edge; the
// code line ends 4 pixels before the mark, the label line (below the mark)
// this far before the card's right edge, clear of its rounded corner.
constexpr int kTextLeft = 62;
constexpr int kLabelRightMargin = 10;

constexpr COLORREF kAvatarBlue = RGB(0, 162, 233);
constexpr COLORREF kAvatarOrange = RGB(244, 163, 7);
constexpr COLORREF kCodeGrey = RGB(128, 128, 128);
constexpr COLORREF kLabelGrey = RGB(130, 130, 130);
constexpr COLORREF kCountdownGrey = RGB(200, 200, 200);
constexpr COLORREF kSelectedGround = RGB(240, 240, 240);

const QString kPressText = QStringLiteral("Press the button for code");
const QString kHintRefresh = QStringLiteral("Double click to refresh OTP");
const QString kHintPress = QStringLiteral("Double click to press the button");

enum NoticeKind : int { kNoticeCopied = 1, kNoticePress = 2, kNoticeHint = 3 };

// "123 456", "1234 5678": the code in two halves.
QString GroupedCode(const OtpAccountRecord& r) {
    const QString code = QString::fromLatin1(r.code, static_cast<qsizetype>(otp::CodeLength(r)));
    const qsizetype first = (code.size() + 1) / 2;
    return code.left(first) + QLatin1Char(' ') + code.mid(first);
}

QString MaskedCode(const OtpAccountRecord& r) {
    return r.digits == 6 ? QStringLiteral("*** ***") : QStringLiteral("**** ****");
}

// The code line of a card, beside its mark.
QRect CodeLine(const QRect& card, const QRect& mark) {
    return QRect(card.left() + kTextLeft, card.top() + 12,
                 mark.left() - 4 - card.left() - kTextLeft, 30);
}

// The label line, 30 pixels below the code line: it lies below the mark, so
// it has the card's width.
QRect LabelLine(const QRect& card) {
    return QRect(card.left() + kTextLeft, card.top() + 42,
                 card.width() - kTextLeft - kLabelRightMargin, 30);
}

}  // namespace

// One fetch of a code: what it was started for, and its call to the key.
struct CTOTPProcess::CodeFetch {
    explicit CodeFetch(DevBusyGuard turn) : busy(std::move(turn)) {}
    // The key, taken by the click; the worker gives it back when its call
    // has returned.
    DevBusyGuard busy;
    uint64_t serial = 0;
    uint32_t generation = 0;
    uint32_t handle = 0;
    otp::AccountKey key;
    uint32_t period = 0;
    bool touch = false;
    // The press notice shows while the key waits for its button.
    bool pressNotice = false;
    int64_t startTime = 0;
    // The call to the key, cancelled first when the page ends the fetch, and
    // the table that the call and its cancel go through.
    UserWaitCall call;
    std::shared_ptr<const DeviceApiTable> api;
    // The worker has posted its result: the result is queued for the page.
    std::atomic<bool> done{false};
};

// What the worker found, carried by its WM_TOTP_CODE_FETCHED. Every copy of
// the live code is wiped when it goes.
struct CTOTPProcess::FetchedCode {
    uint64_t serial = 0;
    uint32_t result = 0;
    char code[OTP_CODE_MAX + 1 + 16] = {};

    FetchedCode() = default;
    FetchedCode(const FetchedCode&) = default;
    FetchedCode& operator=(const FetchedCode&) = default;
    ~FetchedCode() { KaSecureZero(code, sizeof(code)); }
};

// ---- drawing

void CTOTPProcess::paintEvent(QPaintEvent* event) {
    QPainter dc(this);
    dc.setClipRegion(event->region());
    dc.fillRect(rect(), Qt::white);
    dc.fillRect(m_editSearch->geometry(), tw::ToQColor(kSearchGround));
    dc.fillRect(m_stcSearchIcon->geometry(), tw::ToQColor(kSearchGround));
    CImageOperation image;
    for (int k = 1; k <= kCards; ++k) {
        const QRect card = CardRect(k);
        if (!event->region().intersects(card)) continue;
        const UINT ground = !CardRecord(k)         ? bmp::kCardEmpty
                            : k == m_nSelectedCard ? bmp::kCardSelected
                                                   : bmp::kCard;
        image.DrawBitmapStretch(&dc, card, ground);
    }
    image.DrawBitmapStretch(&dc, m_stcSearchFrame->geometry(), bmp::kSearchFrame);
    for (int k = 1; k <= kCards; ++k)
        if (event->region().intersects(CardRect(k))) DrawCard(dc, k);
}

void CTOTPProcess::DrawCard(QPainter& dc, int card) {
    const OtpAccountRecord* record = CardRecord(card);
    if (record == nullptr || otp::NameLength(*record) == 0) return;
    const QRect rect = CardRect(card);
    const int x = rect.left();
    const int y = rect.top();
    const int page = m_nViewMode == kViewAll ? m_nPageAll : m_nPageSearch;
    const int index = page * kCards + card - 1;
    dc.save();
    dc.setRenderHint(QPainter::Antialiasing);

    // Avatar: the issuer's (else the name's) first letter in a circle whose
    // colour alternates from card to card.
    const QRect avatar(x + 20, y + 20, 28, 28);
    dc.setPen(Qt::NoPen);
    dc.setBrush(tw::ToQColor(index % 2 == 0 ? kAvatarBlue : kAvatarOrange));
    dc.drawEllipse(avatar);
    dc.setPen(Qt::white);
    dc.setFont(m_fontLetter);
    dc.drawText(avatar, Qt::AlignCenter, CardInitial(card));

    // Code and label lines; a long code is drawn smaller rather than over the mark.
    const QRect codeLine = CodeLine(rect, MarkRect(card));
    const QString code = CardCodeText(card);
    QFont codeFont = m_fontCode;
    while (codeFont.pixelSize() > 12 &&
           QFontMetrics(codeFont).horizontalAdvance(code) > codeLine.width())
        codeFont.setPixelSize(codeFont.pixelSize() - 1);
    dc.setPen(tw::ToQColor(kCodeGrey));
    dc.setFont(codeFont);
    dc.drawText(codeLine, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, code);
    dc.setPen(tw::ToQColor(kLabelGrey));
    dc.setFont(m_fontLabel);
    dc.drawText(LabelLine(rect), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                CardLabelText(card));

    // The mark: the button's for a card that waits for it, else the countdown.
    const bool selected = card == m_nSelectedCard;
    if (record->isTotp != 0 && NeedsPress(*record)) {
        CImageOperation().DrawBitmapStretch(&dc, MarkRect(card),
                                            selected ? bmp::kPressMarkSelected : bmp::kPressMark);
    } else if (record->isTotp == 0) {
        CImageOperation().DrawBitmapStretch(&dc, MarkRect(card),
                                            selected ? bmp::kHotpMarkSelected : bmp::kHotpMark);
    } else {
        DrawCountdown(dc, card);
    }
    dc.restore();
}

QRect CTOTPProcess::MarkRect(int card) const {
    const QRect rect = CardRect(card);
    return QRect(rect.left() + 175, rect.top() + 25, 24, 24);
}

int CTOTPProcess::CountdownAngle(int card) const {
    const OtpAccountRecord* record = CardRecord(card);
    // A period of 0 has no countdown (and nothing is divided by it); nor has
    // a card without a code (waiting for the button, or for the code of a
    // period that has begun).
    if (record == nullptr || record->isTotp == 0 || record->period == 0 || !IsCodeShown(*record))
        return -1;
    return record->period == 30 ? static_cast<int>(m_nSecondsIn30) * 12
                                : static_cast<int>(m_nSecondsIn60) * 6;
}

void CTOTPProcess::DrawCountdown(QPainter& dc, int card) {
    const int elapsed = CountdownAngle(card);
    if (elapsed < 0) return;
    const QRect rect = CardRect(card);
    const QRectF mark(rect.left() + 180, rect.top() + 27, 14, 14);
    dc.setRenderHint(QPainter::Antialiasing);
    dc.setPen(Qt::NoPen);
    dc.setBrush(card == m_nSelectedCard ? tw::ToQColor(kSelectedGround) : QColor(Qt::white));
    dc.drawEllipse(mark);
    // What is left of the period, in grey, shrinking clockwise from the top.
    dc.setBrush(tw::ToQColor(kCountdownGrey));
    dc.drawPie(mark, (90 - elapsed) * 16, -(360 - elapsed) * 16);
}

void CTOTPProcess::OnCountdownTick() {
    // Fetched HOTP codes whose time ran out are wiped and masked again.
    for (int k = 1; k <= kCards; ++k) {
        const OtpAccountRecord* shown = CardRecord(k);
        if (shown == nullptr || shown->isTotp != 0 || otp::PressCodeState(*shown) != 2) continue;
        const otp::AccountKey key = otp::AccountKey::Of(*shown);
        for (OtpAccountTable* table : {&g_OtpAccounts, &m_SearchResults}) {
            const int found = otp::FindAccount(*table, key);
            if (found < 0 || otp::PressCodeState(table->records[found]) != 2) continue;
            otp::PressCodeState(table->records[found]) = 0;
            otp::SetCode(table->records[found], nullptr, 0);
        }
        update(CardRect(k));
    }
    // The marks change once a second: repaint them only then.
    const int64_t second = static_cast<int64_t>(m_nSecondsIn60);
    if (second == m_nMarksSecond) return;
    m_nMarksSecond = second;
    for (int k = 1; k <= kCards; ++k)
        if (CountdownAngle(k) >= 0) update(MarkRect(k));
}

QString CTOTPProcess::CardInitial(int card) const {
    const OtpAccountRecord* record = CardRecord(card);
    if (record == nullptr) return QString();
    const size_t issuerLength = otp::IssuerLength(*record);
    const QString source =
        issuerLength != 0
            ? QString::fromUtf8(record->issuer, static_cast<qsizetype>(issuerLength))
            : QString::fromUtf8(record->name, static_cast<qsizetype>(otp::NameLength(*record)));
    // A whole character, whatever its length in UTF-16 (an emoji, a flag, a
    // letter with its accents).
    return tw::FirstCharacter(source).toUpper();
}

QString CTOTPProcess::CardCodeText(int card) const {
    const OtpAccountRecord* record = CardRecord(card);
    if (record == nullptr) return QString();
    return IsCodeShown(*record) ? GroupedCode(*record) : MaskedCode(*record);
}

bool CTOTPProcess::IsCodeShown(const OtpAccountRecord& record) const {
    return otp::CodeLength(record) != 0 && !otp::IsCodePast(record, m_clock());
}

bool CTOTPProcess::NeedsPress(const OtpAccountRecord& record) const {
    return record.buttonRequired == 1 && (record.isTotp == 0 || !IsCodeShown(record));
}

// ---- selection and clicks

void CTOTPProcess::SelectCard(int card) {
    if (card == m_nSelectedCard) return;
    if (m_nSelectedCard != 0) update(CardRect(m_nSelectedCard));
    update(CardRect(card));
    m_nSelectedCard = card;
    m_stcCards[card - 1]->setFocus();
}

bool CTOTPProcess::CopyCode(const OtpAccountRecord& record) {
    // A code whose period has ended no longer works: it is not copied.
    if (!IsCodeShown(record)) return false;
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (clipboard == nullptr) return false;
    clipboard->setText(
        QString::fromLatin1(record.code, static_cast<qsizetype>(otp::CodeLength(record))));
    return true;
}

void CTOTPProcess::OnCardClicked(int card) {
    const OtpAccountRecord* record = CardRecord(card);
    if (record == nullptr) return;
    if (otp::PressCodeState(*record) == 1) {
        SelectCard(card);
        CopyCode(*record);
        ShowNoticeLater(kNoticeCopied);
        return;
    }
    m_btnCopy->show();
    m_btnDelete->show();
    const bool hotp = record->isTotp == 0;
    if (card != m_nSelectedCard) {
        SelectCard(card);
        if (hotp || NeedsPress(*record)) {
            m_btnHintNotice->SetWindowText(hotp ? kHintRefresh : kHintPress);
            ShowNoticeLater(kNoticeHint);
        }
        return;
    }
    const bool copied = CopyCode(*record);
    if (hotp || NeedsPress(*record)) {
        m_btnHintNotice->SetWindowText(hotp ? kHintRefresh : kHintPress);
        ShowNoticeLater(kNoticeHint);
    } else if (copied) {
        ShowNoticeLater(kNoticeCopied);
    }
}

void CTOTPProcess::OnCardDoubleClicked(int card) {
    const OtpAccountRecord* record = CardRecord(card);
    if (record == nullptr || otp::PressCodeState(*record) == 1) return;
    const bool hotp = record->isTotp == 0;
    if (!hotp && !NeedsPress(*record)) return;
    KeyTurn turn(this, m_openDialogs);
    if (!turn) return;
    if (NeedsPress(*record)) ShowNotice(kNoticePress);
    StartCodeFetch(card, hotp, turn.HandOver());
}

void CTOTPProcess::OnBnClickedCopy() {
    const OtpAccountRecord* record = CardRecord(m_nSelectedCard);
    if (record == nullptr || NeedsPress(*record)) return;
    if (CopyCode(*record)) ShowNotice(kNoticeCopied);
}

void CTOTPProcess::OnBnClickedDelete() {
    const OtpAccountRecord* record = CardRecord(m_nSelectedCard);
    if (record == nullptr || g_hDevice == 0) return;
    // The account asked about, whatever the cards show when the answer comes.
    const otp::AccountKey key = otp::AccountKey::Of(*record);
    const DevGeneration generation;
    {
        const KeyTurn turn(this, m_openDialogs);
        if (!turn) return;
        const int answer =
            AskPageQuestion(this, m_openDialogs, QStringLiteral("Warning"),
                            QStringLiteral("You will delete this account,continue?"));
        if (answer != IDOK || !generation.Current() || g_hDevice == 0) return;
        const uint32_t result =
            CurrentDeviceApi()->OTPDeleteAccount(g_hDevice, key.name, key.issuer);
        if (KeyHeldElsewhere(this, m_openDialogs, result)) return;
        if (result == 0) {
            otp::RemoveAccount(m_SearchResults, key);
            otp::RemoveAccount(g_OtpAccounts, key);
            ContentChanged();
            ShowUsage(g_hDevice, otplog::kDeleteUsage);
        } else {
            TOTP_LOG_AT(
                m_nViewMode == kViewSearch ? otplog::kDeleteSearchView : otplog::kDeleteAllView,
                LOG_LEVEL_ERROR, "u4Result = %08X", result);
        }
    }
    if (m_nViewMode == kViewAll && g_OtpAccounts.count == 0) {
        ShowEmptyLabel(QStringLiteral("No accounts"));
        m_btnCopy->hide();
        m_btnDelete->hide();
    }
    UpdateToolTips();
}

// ---- notices

void CTOTPProcess::ShowNoticeLater(int kind) {
    m_nNoticeKind = kind;
    m_noticeDelay.start();
}

void CTOTPProcess::ShowNotice(int kind) {
    switch (kind) {
        case kNoticeCopied:
            m_btnCopiedNotice->show();
            m_copiedTimer.start();
            break;
        case kNoticePress:
            m_pressTimer.stop();
            m_btnPressNotice->SetWindowText(kPressText);
            m_btnPressNotice->show();
            break;
        default:
            m_btnHintNotice->show();
            m_hintTimer.start();
            break;
    }
}

void CTOTPProcess::HidePressNotice() {
    m_pressTimer.stop();
    m_btnPressNotice->hide();
    m_btnPressNotice->SetWindowText(kPressText);
}

// ---- fetching a code

bool CTOTPProcess::IsCodeFetchRunning() const {
    return m_fetch != nullptr;
}

void CTOTPProcess::StartCodeFetch(int card, bool touch, DevBusyGuard turn) {
    const OtpAccountRecord* record = CardRecord(card);
    const uint32_t handle = g_hDevice;
    // A fetch whose result is still queued is finished first.
    if (m_fetch && m_fetch->done) tw::RunQueuedMessages(this);
    if (record == nullptr || handle == 0 || m_fetch) {
        HidePressNotice();
        return;
    }
    auto fetch = std::make_shared<CodeFetch>(std::move(turn));
    fetch->serial = ++m_u8FetchSerial;
    fetch->generation = g_u4DevGeneration;
    fetch->handle = handle;
    fetch->key = otp::AccountKey::Of(*record);
    fetch->period = record->period;
    fetch->touch = touch;
    fetch->pressNotice = NeedsPress(*record);
    fetch->startTime = m_clock();
    fetch->api = CurrentDeviceApi();
    const tw::WindowHandle window(this);
    m_fetch = fetch;
    const bool started = m_codeWorker.Start([fetch, window] {
        FetchedCode fetched;
        fetched.serial = fetch->serial;
        {
            const DevBusyGuard busy = std::move(fetch->busy);
            // Ending the fetch ends its wait for a key another program
            // holds; meanwhile the page says so.
            const ScopedKeyHeldNotice notice([&](bool held) {
                tw::PostWindowMessage(window, WM_KEY_HELD_ELSEWHERE, held ? 1 : 0,
                                      static_cast<LPARAM>(fetch->serial));
            });
            fetch->call.Run([&] {
                fetched.result =
                    fetch->touch ? fetch->api->OTPRefreshTouchToken(fetch->handle, fetch->key.name,
                                                                    fetch->key.issuer, fetched.code)
                                 : fetch->api->OTPRefreshToken(fetch->handle, fetch->key.name,
                                                               fetch->key.issuer, fetch->period,
                                                               fetched.code);
            });
        }
        tw::PostWindowMessage(window,
                              tw::WindowMessage::Carrying(WM_TOTP_CODE_FETCHED, 0, fetched));
        fetch->done = true;
    });
    if (!started) {
        m_fetch.reset();
        HidePressNotice();
    }
}

LRESULT CTOTPProcess::OnWorkerMessage(tw::WindowMessage& message) {
    if (message.message() == WM_KEY_HELD_ELSEWHERE) {
        // The fetch the page waits for waits for a key another program
        // holds: the notice says so, then what it said before.
        if (!m_fetch || m_fetch->serial != static_cast<uint64_t>(message.lParam())) return 0;
        if (message.wParam() != 0) {
            m_pressTimer.stop();
            m_btnPressNotice->SetWindowText(KeyTurn::HeldElsewhereLine());
            m_btnPressNotice->show();
        } else if (m_fetch->pressNotice) {
            m_btnPressNotice->SetWindowText(kPressText);
        } else {
            HidePressNotice();
        }
        return 0;
    }
    if (message.message() != WM_TOTP_CODE_FETCHED) return 0;
    if (const FetchedCode* fetched = message.Value<FetchedCode>()) OnCodeFetched(*fetched);
    return 0;
}

void CTOTPProcess::OnCodeFetched(const FetchedCode& fetched) {
    // Only the fetch the page still waits for counts.
    if (!m_fetch || m_fetch->serial != fetched.serial) return;
    // Taken first: the wait below answers events, which may end the fetch too.
    const std::shared_ptr<CodeFetch> fetch = std::move(m_fetch);
    m_fetch.reset();
    WaitThreadExit(m_codeWorker);
    // The key it was fetched from is gone, or the fetch never reached it:
    // nothing of it is kept.
    if (fetch->generation != g_u4DevGeneration || fetch->call.Cancelled()) {
        HidePressNotice();
        return;
    }
    if (fetched.result != 0) {
        TOTP_LOG_AT(otplog::CodeFetchLine(fetch->touch, m_nViewMode == kViewSearch),
                    LOG_LEVEL_ERROR, "u4Result = %08X", fetched.result);
        if ((fetched.result & 0xFFFF) == kUserTimeout) {
            m_btnPressNotice->SetWindowText(QStringLiteral("Time out"));
            m_btnPressNotice->show();
            m_pressTimer.start();
        } else {
            HidePressNotice();
        }
        return;
    }
    for (OtpAccountTable* table : {&g_OtpAccounts, &m_SearchResults}) {
        const int found = otp::FindAccount(*table, fetch->key);
        if (found < 0) continue;
        OtpAccountRecord& r = table->records[found];
        otp::SetCode(r, fetched.code, sizeof(fetched.code));
        if (fetch->touch && r.isTotp == 0) {
            otp::PressCodeState(r) = 1;
            otp::PressCodeSeconds(r) = kPressCodeSeconds;
        } else if (!fetch->touch && r.isTotp != 0) {
            // The code is of the time the fetch began (or of the next
            // period, in its last seconds): a press that came later may
            // bring a code already past, which goes at once.
            otp::CodeEnd(r) = otp::RefreshedCodeEnd(fetch->startTime, fetch->period);
            if (fetch->period != 0 &&
                fetch->period - static_cast<uint64_t>(fetch->startTime) % fetch->period <
                    otp::kNextCodeBelowSeconds)
                otp::CodeHeld(r) = 1;
        }
    }
    WipePastCodes(m_clock());
    InvalidateCards();
    HidePressNotice();
}

void CTOTPProcess::EndCodeFetch(bool cancel) {
    if (!m_codeWorker.IsStarted()) return;
    // A fetch that has not reached the key yet never will. One waiting for
    // the button is ended by the key's cancel, from a helper thread, when
    // the key is still there (the program is closing); a key that went away
    // ends it by itself.
    const std::shared_ptr<CodeFetch> fetch = std::move(m_fetch);
    m_fetch.reset();
    const bool inCall = fetch && fetch->call.Cancel();
    if (cancel && inCall && g_hDevice != 0) {
        m_cancelWorker.Start([fetch] {
            fetch->call.CancelOnKeyUntilEnded([&] { fetch->api->FidoCancel(fetch->handle, 0); });
        });
    }
    WaitThreadExit(m_codeWorker);
    WaitThreadExit(m_cancelWorker);
    // A result still queued is dropped now, its code wiped with it.
    tw::RunQueuedMessages(this);
    HidePressNotice();
}

void CTOTPProcess::ResetView() {
    m_openDialogs.CloseAll();
    EndCodeFetch(true);
    otp::ClearTable(m_SearchResults);
    m_noticeDelay.stop();
    m_copiedTimer.stop();
    m_hintTimer.stop();
    m_btnCopiedNotice->hide();
    m_btnHintNotice->hide();
}

QString CTOTPProcess::CardLabelText(int card) const {
    const OtpAccountRecord* record = CardRecord(card);
    if (record == nullptr) return QString();
    return tw::ElideLine(otp::AccountLabel(*record), m_fontLabel, LabelLine(CardRect(card)).width())
        .shown;
}
