/*
 * Builds the add-account form from fixed rectangles and styles it when it is shown. On ADD it
 * turns the typed texts into UTF-8, reads the secret into a SecureBytes buffer, asks before
 * overwriting a cached account and sends the account to the key. A success fills m_NewAccount and
 * ends the dialog with IDOK; the record holds the first code and, for TOTP, when that code's
 * period ends. A refusal or failure leaves the dialog open with what was typed. Advanced Setting
 * runs a child dialog and copies its values back only on OK, and Back closes child dialogs first.
 */
#include "app/dialogs/CAddAcount.h"

#include <QCheckBox>
#include <QLineEdit>
#include <cstring>
#include <ctime>

#include "app/common/KeyTurn.h"
#include "app/common/PageDialogs.h"
#include "app/common/PageMessages.h"
#include "app/common/TextConvert.h"
#include "app/dialogs/CAdvanceSet.h"
#include "app/dialogs/SeedEdit.h"
#include "app/monitor/DeviceApiTable.h"
#include "app/pages/OtpAccountCache.h"
#include "app/pages/OtpLogLines.h"
#include "device/SecureBytes.h"
#include "runtime/KaLog.h"
#include "runtime/KaSafeStr.h"
#include "ui/BitmapIds.h"
#include "ui/CButtonEx.h"
#include "ui/CImageOperation.h"
#include "ui/CXColorStatic.h"
#include "ui/DialogTemplate.h"
#include "ui/UiColor.h"
#include "ui/UiFont.h"

namespace {

constexpr COLORREF kTitleGrey = RGB(120, 120, 120);
constexpr COLORREF kLabelGrey = RGB(180, 180, 180);
constexpr COLORREF kEditText = RGB(139, 139, 139);
constexpr COLORREF kHintText = RGB(210, 210, 210);
constexpr COLORREF kDivider = RGB(220, 220, 220);
constexpr COLORREF kUnderline = RGB(140, 140, 140);
// Client size of the dialog, given to PlaceAtParent with the offset (250, 100) in OnInitDialog.
constexpr int kWidth = 450;
constexpr int kHeight = 360;
// Buffers of the UTF-8 texts that go to the key.
constexpr uint32_t kTextBuffer = 256;
// Room for the secret's UTF-8 text; it lives in SecureBytes, not in a stack array like the two
// texts above.
constexpr uint32_t kSecretBuffer = 4096;

#define ADD_LOG(level, ...) LogPrintf((level), "AddAcount", __LINE__, __VA_ARGS__)

void SetTextColor(QLineEdit* edit, COLORREF color) {
    QPalette palette = edit->palette();
    palette.setColor(QPalette::Text, tw::ToQColor(color));
    edit->setPalette(palette);
}

}  // namespace

// Controls go at the template's fixed rectangles; the labels get their final text and colours, and
// the edits their fonts, in OnInitDialog.
CAddAcount::CAddAcount(QWidget* parent) : CSkinDialog(kTemplateId, parent) {
    m_btnBack = tw::AddControl<CButtonEx>(this, kIdBack, QRect(15, 12, 80, 28));
    m_stcTitle = tw::AddControl<CXColorStatic>(this, kIdTitle, QRect(130, 55, 250, 26),
                                               QStringLiteral("Add account"));
    m_stcIssuerLabel = tw::AddControl<CXColorStatic>(this, kIdIssuerLabel, QRect(130, 92, 250, 18),
                                                     QStringLiteral("Issuer"));
    m_editIssuer = tw::AddControl<QLineEdit>(this, kIdIssuer, QRect(130, 110, 280, 24));
    m_stcNameLabel = tw::AddControl<CXColorStatic>(this, kIdNameLabel, QRect(130, 142, 250, 18),
                                                   QStringLiteral("Account name*"));
    m_editName = tw::AddControl<QLineEdit>(this, kIdName, QRect(130, 160, 280, 24));
    m_stcSecretLabel = tw::AddControl<CXColorStatic>(this, kIdSecretLabel, QRect(130, 192, 250, 18),
                                                     QStringLiteral("Security key*"));
    m_editSecret =
        tw::AddControl<SeedEdit>(this, kIdSecret, QRect(130, 210, 280, 24), kEditText, kHintText);
    m_chkHexFormat = tw::AddControl<QCheckBox>(this, kIdHexFormat, QRect(130, 245, 18, 18));
    m_stcFormatLabel = tw::AddControl<CXColorStatic>(this, kIdFormatLabel, QRect(152, 244, 150, 20),
                                                     QStringLiteral("Hex for Duo"));
    m_chkButtonRequired =
        tw::AddControl<QCheckBox>(this, kIdButtonRequired, QRect(130, 272, 18, 18));
    m_stcSpare = tw::AddControl<CXColorStatic>(this, kIdSpare, QRect(300, 272, 100, 18));
    m_btnAdvanced = tw::AddControl<CButtonEx>(this, kIdAdvanced, QRect(130, 305, 140, 32));
    m_btnAdd = tw::AddControl<CButtonEx>(this, kIdAdd, QRect(290, 305, 120, 32));

    connect(m_btnAdd, &CButtonEx::clicked, this, [this] { OnBnClickedAdd(); });
    connect(m_btnAdvanced, &CButtonEx::clicked, this, [this] { OnBnClickedAdvanced(); });
    connect(m_btnBack, &CButtonEx::clicked, this, [this] { OnCancel(); });
    connect(m_chkHexFormat, &QCheckBox::toggled, m_editSecret, &SeedEdit::SetHex);
}

CAddAcount::~CAddAcount() {
    // Wipes the secret even when the dialog ends without OnCancel or a successful add.
    m_editSecret->Wipe();
}

bool CAddAcount::IsSecretPlaceholder() const {
    return m_editSecret->IsPlaceholder();
}

bool CAddAcount::OnInitDialog() {
    PlaceAtParent(250, 100, QSize(kWidth, kHeight));

    m_btnBack->SetColorStyle(3);
    m_btnBack->SetFontSize(15);
    m_btnBack->SetWindowText(QStringLiteral("< Back"));
    m_btnAdvanced->SetColorStyle(3);
    m_btnAdvanced->SetFontSize(13);
    m_btnAdvanced->SetWindowText(QStringLiteral("Advanced Setting"));
    m_btnAdd->SetColorStyle(0);
    m_btnAdd->SetFontSize(13);
    m_btnAdd->SetWindowText(QStringLiteral("ADD"));

    const QFont font = tw::MakePointFont(QStringLiteral("Tahoma"), 11);
    // Only issuer and name lose their frame and take the grey text; the secret edit got its
    // colours when it was made.
    for (QLineEdit* edit : {m_editIssuer, m_editName}) {
        edit->setFrame(false);
        SetTextColor(edit, kEditText);
    }
    for (QLineEdit* edit : {m_editIssuer, m_editName, static_cast<QLineEdit*>(m_editSecret)})
        edit->setFont(font);
    m_editSecret->SetDropBlanks(true);
    m_stcTitle->SetFont(font);
    m_stcTitle->SetTextColor(kTitleGrey);
    for (CXColorStatic* label :
         {m_stcTitle, m_stcIssuerLabel, m_stcNameLabel, m_stcSecretLabel, m_stcFormatLabel}) {
        // The title keeps the darker grey set just above; every other label takes the lighter one.
        if (label != m_stcTitle) label->SetTextColor(kLabelGrey);
        label->SetWindowText(label->TemplateText());
    }
    // Set after the loop, so the format label ends in the title's darker grey, not the label grey.
    m_stcFormatLabel->SetTextColor(kTitleGrey);
    // The two check labels start at one x, each on the middle of its check.
    const QRect formatLabel = m_stcFormatLabel->geometry();
    const int labelLeft = RequireButtonTextRect().left();
    // With the constructor's rectangles the Require check spans x 130..147, so labelLeft is 158;
    // the format label's right edge 301 stays put, giving a width of 301 + 1 - 158 = 144.
    m_stcFormatLabel->setGeometry(labelLeft, formatLabel.top(), formatLabel.right() + 1 - labelLeft,
                                  formatLabel.height());
    m_stcFormatLabel->CentreVerticallyOn(m_chkHexFormat->geometry());
    m_stcSpare->hide();

    // Issuer and name stop at 64 QString units; the UTF-8 sent to the key is bounded again by the
    // 256-byte buffers in OnBnClickedAdd.
    m_editIssuer->setMaxLength(64);
    m_editName->setMaxLength(64);
    m_editSecret->ShowHint();
    m_editIssuer->setFocus();
    return false;
}

// ---- adding

void CAddAcount::ShowInvalidSeed() {
    ShowPageMessage(this, m_openDialogs, QStringLiteral("Error"),
                    QStringLiteral("Invalid seed format!"), 1);
}

void CAddAcount::OnBnClickedAdd() {
    // Each click waits for a held key afresh (the user tries again once it
    // is free), once for all its calls; the page's action around the dialog
    // goes by what the last click met.
    const KeyLockAction action;
    const bool hex = m_chkHexFormat->isChecked();
    const QString name = m_editName->text();
    // A blank name ends the click with no message; the issuer may be empty.
    if (name.isEmpty()) return;

    char issuerUtf8[kTextBuffer] = {};
    char nameUtf8[kTextBuffer] = {};
    uint32_t issuerLen = kTextBuffer;
    uint32_t nameLen = kTextBuffer;
    // Both lengths go in as the buffer size; a nonzero return from either conversion is kept, not
    // shown, until the secret has been checked.
    const bool textsConverted = WideToUtf8(m_editIssuer->text(), issuerUtf8, &issuerLen) == 0 &&
                                WideToUtf8(name, nameUtf8, &nameLen) == 0;

    // The secret: upper-cased, bounded, converted whole, then checked.
    SecureBytes secretUtf8(kSecretBuffer);
    // A bad secret is reported first, as an invalid seed, even when a text conversion also failed.
    if (!m_editSecret->ReadSeed(hex, &secretUtf8)) {
        ShowInvalidSeed();
        return;
    }
    if (!textsConverted) {
        ShowPageMessage(this, m_openDialogs, QString(), QStringLiteral("Add account failed!"), 1);
        return;
    }

    // Overwriting asks first; a new account needs room in the cache.
    otp::AccountKey key;
    // A name and issuer that do not fit the cache key skip the overwrite question and are treated
    // as new, so they meet the full-cache check.
    const bool keyFits = key.Set(nameUtf8, issuerUtf8);
    if (keyFits && otp::FindAccount(g_OtpAccounts, key) >= 0) {
        const int answer = AskPageQuestion(
            this, m_openDialogs, QStringLiteral("Warning"),
            QStringLiteral("An account with this name already exist,do you want to overwrite it?"));
        // Any answer other than IDCANCEL goes on to overwrite.
        if (answer == IDCANCEL) return;
        // The key went away (the dialog is being closed) while asking.
        if (!m_generation.Current() || !isVisible()) return;
    } else if (g_OtpAccounts.count >= OTP_TABLE_MAX) {
        ADD_LOG(LOG_LEVEL_ERROR, "the account list is full (%u)", g_OtpAccounts.count);
        ShowPageMessage(this, m_openDialogs, QString(), QStringLiteral("Add account failed!"), 1);
        return;
    }
    // Checked on every path, also when no question was asked.
    if (!m_generation.Current()) return;

    const uint32_t handle = g_hDevice;
    const uint32_t buttonRequired = m_chkButtonRequired->isChecked() ? 1 : 0;
    const uint32_t result = CurrentDeviceApi()->OTPAddAccount(
        handle, nameUtf8, issuerUtf8, secretUtf8.text(), hex ? 1 : 0, m_nType, m_nAlgorithm,
        m_nPeriod, m_nDigits, buttonRequired);
    // What the user typed stays for the next try.
    if (KeyHeldElsewhere(this, m_openDialogs, result)) return;
    // A device failure keeps its code in m_nResult and leaves the dialog open for another try.
    if (result != 0) {
        ADD_LOG_AT(otplog::kAddAccount, LOG_LEVEL_ERROR, "u4Result = %08X", result);
        m_nResult = result;
        ShowPageMessage(this, m_openDialogs, QString(), QStringLiteral("Add account failed!"), 1);
        return;
    }

    // The first code, unless the key wants its button for every code. A
    // failure leaves the code empty.
    char code[OTP_CODE_MAX + 1 + 16] = {};
    // Taken before the refresh call; m_clock, when set, replaces the system time.
    const int64_t askedAt = m_clock ? m_clock() : static_cast<int64_t>(std::time(nullptr));
    if (buttonRequired == 0)
        CurrentDeviceApi()->OTPRefreshToken(handle, nameUtf8, issuerUtf8, m_nPeriod, code);

    // The record is zeroed first, so the bytes past the copied name and issuer are zero; each copy
    // takes at most OTP_TEXT_MAX bytes of its text.
    m_NewAccount = OtpAccountRecord{};
    std::memcpy(m_NewAccount.name, nameUtf8, std::min<size_t>(std::strlen(nameUtf8), OTP_TEXT_MAX));
    std::memcpy(m_NewAccount.issuer, issuerUtf8,
                std::min<size_t>(std::strlen(issuerUtf8), OTP_TEXT_MAX));
    otp::SetCode(m_NewAccount, code, sizeof(code));
    KaSecureZero(code, sizeof(code));
    m_NewAccount.isTotp = m_nType == 1 ? 1 : 0;
    m_NewAccount.algorithm = m_nAlgorithm;
    m_NewAccount.period = m_nPeriod;
    m_NewAccount.digits = m_nDigits;
    m_NewAccount.buttonRequired = buttonRequired;
    // Only TOTP records get a code end, which RefreshedCodeEnd counts from askedAt and the period;
    // this runs also when the button is required and no code was read.
    if (m_NewAccount.isTotp != 0)
        otp::CodeEnd(m_NewAccount) = otp::RefreshedCodeEnd(askedAt, m_nPeriod);
    m_nResult = 0;
    m_editSecret->Wipe();
    // Result 0 and the wiped secret are set before EndDialog, so whoever reads the dialog after it
    // ends finds both.
    EndDialog(IDOK);
}

void CAddAcount::OnBnClickedAdvanced() {
    // The child starts from the four current settings and runs through m_openDialogs, which is
    // what lets Back close it.
    CAdvanceSet advanced(m_nType, m_nAlgorithm, m_nPeriod, m_nDigits, this);
    // Closed without OK (by the window manager, or as this dialog closes) it
    // changes nothing.
    if (RunPageDialog(m_openDialogs, advanced) != IDOK) return;
    m_nType = advanced.m_nType;
    m_nAlgorithm = advanced.m_nAlgorithm;
    m_nPeriod = advanced.m_nPeriod;
    m_nDigits = advanced.m_nDigits;
}

void CAddAcount::OnCancel() {
    // What is open on top goes first.
    m_openDialogs.CloseAll();
    // Back after a failed add replaces the device's result with kNoResult.
    m_nResult = kNoResult;
    m_editSecret->Wipe();
    CSkinDialog::OnCancel();
}

// ---- drawing

void CAddAcount::OnPaint(QPainter& dc) {
    dc.setPen(QPen(tw::ToQColor(kDivider), 1));
    dc.drawLine(90, 90, 90, 325);
    CImageOperation().DrawBitmapFitWidth(&dc, QRect(80, 65, 34, 34), bmp::kAccountIcon);
    dc.setPen(QPen(tw::ToQColor(kUnderline), 1));
    for (const QLineEdit* edit :
         {m_editIssuer, m_editName, static_cast<QLineEdit*>(m_editSecret)}) {
        const QRect r = edit->geometry();
        // One underline per edit, 2 pixels below its bottom edge and as wide as the edit.
        dc.drawLine(r.left(), r.bottom() + 2, r.right(), r.bottom() + 2);
    }
    dc.setFont(tw::MakePointFont(QStringLiteral("Tahoma"), 10));
    dc.setPen(tw::ToQColor(kTitleGrey));
    // The Require button text is painted rather than held by a control, in the rectangle the
    // format label was aligned to.
    dc.drawText(RequireButtonTextRect(), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                QStringLiteral("Require button"));
}

QRect CAddAcount::RequireButtonTextRect() const {
    // From x = check left + check right - 120 to x = check left + check right
    // - 20, and from check top - 3 to check bottom (right and bottom ends
    // outside the rectangles).
    const QRect check = m_chkButtonRequired->geometry();
    const int sum = check.left() + check.right() + 1;
    // With the check at QRect(130, 272, 18, 18), sum is 130 + 147 + 1 = 278, so the rectangle runs
    // from (158, 269) to (257, 289) and is 100 pixels wide.
    return QRect(QPoint(sum - 120, check.top() - 3), QPoint(sum - 20 - 1, check.bottom()));
}
