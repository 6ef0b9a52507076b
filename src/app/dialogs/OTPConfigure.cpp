/*
 * Runs the dialog that puts one HOTP seed on the key. Generate asks the key for a fresh Base32
 * seed and shows it, as Base32 or as hex, in the SeedEdit box. Write reads and checks the box's
 * text, asks before overwriting a configured slot, and sends the seed with the chosen digit count.
 * It then sets Auto Enter to match the switch. The 6/8 digits, Auto Enter and hex options are
 * member flags that OnPaint draws as pictures; the box is emptied on Back, on a successful write
 * and when the dialog is destroyed.
 */
#include "app/dialogs/OTPConfigure.h"

#include <cstring>

#include "app/common/KeyTurn.h"
#include "app/common/PageMessages.h"
#include "app/dialogs/SeedEdit.h"
#include "app/monitor/DeviceApiTable.h"
#include "device/SecureBytes.h"
#include "runtime/KaAlg.h"
#include "runtime/KaLog.h"
#include "runtime/KaSafeStr.h"
#include "ui/BitmapIds.h"
#include "ui/BitmapSource.h"
#include "ui/CButtonEx.h"
#include "ui/CImageOperation.h"
#include "ui/CXColorStatic.h"
#include "ui/DialogTemplate.h"
#include "ui/UiColor.h"
#include "ui/UiFont.h"

namespace {

// kGrey is the colour of the labels, the box's text and its underline; kHintGrey is the colour of
// the box's hint.
constexpr COLORREF kGrey = RGB(122, 122, 122);
constexpr COLORREF kHintGrey = RGB(200, 200, 200);
// The dialog's size, as passed to PlaceAtParent.
constexpr int kWidth = 450;
constexpr int kHeight = 350;
// The key's Base32 seed text, and its decoded bytes.
constexpr uint32_t kSeedTextBuffer = 256;
// Room for the decoded seed; the hex buffer in Generate is sized from it at two digits per byte
// plus a terminator: 2 × 512 + 1 = 1025.
constexpr uint32_t kSeedBytesBuffer = 512;
// Holds what ReadSeed converts: at most 512 UTF-16 units, which make at most 3 UTF-8 bytes each,
// so 1536 bytes plus a terminator.
constexpr uint32_t kSecretBuffer = 4096;

// Logs under this dialog's name with the source line of the call.
#define CONFIG_LOG(level, ...) LogPrintf((level), "OTPConfigure", __LINE__, __VA_ARGS__)

}  // namespace

// Places each control at a fixed spot. The option pictures are statics with SS_NOTIFY, so their
// clicks reach the option handlers.
OTPConfigure::OTPConfigure(QWidget* parent) : CSkinDialog(kTemplateId, parent) {
    m_btnBack = tw::AddControl<CButtonEx>(this, kIdBack, QRect(15, 12, 80, 28));
    m_stcTitle = tw::AddControl<CXColorStatic>(this, kIdTitle, QRect(40, 60, 250, 24));
    m_editSecret =
        tw::AddControl<SeedEdit>(this, kIdSecret, QRect(40, 90, 370, 30), kGrey, kHintGrey);
    m_stcHex =
        tw::AddControl<CXColorStatic>(this, kIdHex, QRect(40, 135, 36, 36), QString(), SS_NOTIFY);
    m_stcFormatLabel = tw::AddControl<CXColorStatic>(this, kIdFormatLabel, QRect(84, 143, 150, 20),
                                                     QStringLiteral("Hex for Duo"));
    m_stcSix = tw::AddControl<CXColorStatic>(this, kIdSixDigits, QRect(40, 190, 24, 24), QString(),
                                             SS_NOTIFY);
    m_stcSixLabel = tw::AddControl<CXColorStatic>(this, kIdSixLabel, QRect(70, 192, 80, 20));
    m_stcEight = tw::AddControl<CXColorStatic>(this, kIdEightDigits, QRect(170, 190, 24, 24),
                                               QString(), SS_NOTIFY);
    m_stcEightLabel = tw::AddControl<CXColorStatic>(this, kIdEightLabel, QRect(200, 192, 80, 20));
    m_stcAutoEnter = tw::AddControl<CXColorStatic>(this, kIdAutoEnter, QRect(40, 230, 36, 36),
                                                   QString(), SS_NOTIFY);
    m_stcAutoEnterLabel =
        tw::AddControl<CXColorStatic>(this, kIdAutoEnterLabel, QRect(84, 238, 120, 20));
    m_btnGenerate = tw::AddControl<CButtonEx>(this, kIdGenerate, QRect(40, 290, 150, 40));
    m_btnWrite = tw::AddControl<CButtonEx>(this, kIdWrite, QRect(260, 290, 150, 40));

    connect(m_btnBack, &CButtonEx::clicked, this, [this] { OnCancel(); });
    connect(m_stcSix, &CXColorStatic::clicked, this, [this] { OnClicked6Digits(); });
    connect(m_stcEight, &CXColorStatic::clicked, this, [this] { OnClicked8Digits(); });
    connect(m_stcAutoEnter, &CXColorStatic::clicked, this, [this] { OnClickedAutoEnter(); });
    connect(m_stcHex, &CXColorStatic::clicked, this, [this] { OnClickedHex(); });
    connect(m_btnGenerate, &CButtonEx::clicked, this, [this] { OnBnClickedGenerate(); });
    connect(m_btnWrite, &CButtonEx::clicked, this, [this] { OnBnClickedWrite(); });
}

// The box is wiped even when the dialog ends without Back or a successful write.
OTPConfigure::~OTPConfigure() {
    m_editSecret->Wipe();
}

// Sets the texts, fonts and colours of the controls, then shows the box's hint and puts focus on
// Generate before returning false.
bool OTPConfigure::OnInitDialog() {
    PlaceAtParent(250, 100, QSize(kWidth, kHeight));
    const std::pair<CXColorStatic*, const char*> labels[] = {{m_stcSixLabel, "6 Digits"},
                                                             {m_stcEightLabel, "8 Digits"},
                                                             {m_stcAutoEnterLabel, "Auto Enter"},
                                                             {m_stcFormatLabel, nullptr}};
    for (const auto& [label, text] : labels) {
        label->SetFontSize(10);
        label->SetTextColor(kGrey);
        // A null text leaves the format label with its TemplateText().
        label->SetWindowText(text ? QString::fromLatin1(text) : label->TemplateText());
    }
    // Each label on the middle of the picture drawn for its option.
    const auto pictureOf = [](const CXColorStatic* option, UINT bitmap) {
        // This is the same rectangle OnPaint fills with DrawBitmapFitWidth, so each label is
        // centred on the picture actually drawn.
        return CImageOperation::FitWidthRect(option->geometry(),
                                             tw::LoadBitmapResource(bitmap).size());
    };
    m_stcSixLabel->CentreVerticallyOn(pictureOf(m_stcSix, bmp::kOptionChosen));
    m_stcEightLabel->CentreVerticallyOn(pictureOf(m_stcEight, bmp::kOptionChosen));
    m_stcAutoEnterLabel->CentreVerticallyOn(pictureOf(m_stcAutoEnter, bmp::kSwitchOn));
    m_stcFormatLabel->CentreVerticallyOn(pictureOf(m_stcHex, bmp::kSwitchOn));
    m_stcTitle->SetFontSize(14);
    m_stcTitle->SetTextColor(kGrey);
    m_stcTitle->SetWindowText(QStringLiteral("Secret Key"));

    m_btnBack->SetColorStyle(3);
    m_btnBack->SetFontSize(15);
    m_btnBack->SetWindowText(QStringLiteral("< Back"));
    m_btnGenerate->SetColorStyle(5);
    m_btnGenerate->SetFontSize(15);
    m_btnGenerate->SetWindowText(QStringLiteral("Generate"));
    m_btnWrite->SetColorStyle(0);
    m_btnWrite->SetFontSize(15);
    m_btnWrite->SetWindowText(QStringLiteral("Write"));

    m_editSecret->setFont(
        tw::MakeFont(QString::fromUtf8("\xE5\xBE\xAE\xE8\xBD\xAF\xE9\x9B\x85\xE9\xBB\x91"), 20,
                     tw::FW_NORMAL, true));
    m_editSecret->ShowHint();
    m_btnGenerate->setFocus();
    return false;
}

// Page dialogs opened from here are closed first; the box is wiped so that a seed does not stay
// behind after Back.
void OTPConfigure::OnCancel() {
    m_openDialogs.CloseAll();
    m_editSecret->Wipe();
    CSkinDialog::OnCancel();
}

// ---- options

void OTPConfigure::OptionChanged() {
    // The option pictures exist only in OnPaint, so a repaint is needed to show a changed option.
    update();
    m_btnGenerate->setFocus();
}

void OTPConfigure::OnClicked6Digits() {
    m_nDigits = 6;
    OptionChanged();
}

void OTPConfigure::OnClicked8Digits() {
    m_nDigits = 8;
    OptionChanged();
}

void OTPConfigure::OnClickedAutoEnter() {
    // A toggle between 0 and 1; the value is sent to the key as its Auto Enter setting.
    m_bAutoEnter = m_bAutoEnter ? 0 : 1;
    OptionChanged();
}

void OTPConfigure::OnClickedHex() {
    m_bHex = m_bHex ? 0 : 1;
    // The box swaps its hint only while it shows one; a seed already in it stays as it is.
    m_editSecret->SetHex(m_bHex != 0);
    OptionChanged();
}

void OTPConfigure::OnPaint(QPainter& dc) {
    const auto draw = [&](CXColorStatic* control, UINT bitmap) {
        CImageOperation().DrawBitmapFitWidth(&dc, control->geometry(), bitmap);
    };
    draw(m_stcSix, m_nDigits == 6 ? bmp::kOptionChosen : bmp::kOptionOther);
    // Any count other than 6 draws the eight-digit option as the chosen one.
    draw(m_stcEight, m_nDigits == 6 ? bmp::kOptionOther : bmp::kOptionChosen);
    draw(m_stcAutoEnter, m_bAutoEnter ? bmp::kSwitchOn : bmp::kSwitchOff);
    draw(m_stcHex, m_bHex ? bmp::kSwitchOn : bmp::kSwitchOff);
    const QRect box = m_editSecret->geometry();
    dc.setPen(QPen(tw::ToQColor(kGrey), 1));
    dc.drawLine(box.left(), box.bottom() + 2, box.right(), box.bottom() + 2);
}

// ---- the key's work

void OTPConfigure::OnBnClickedGenerate() {
    // Each click waits for a held key afresh: the user tries again once it
    // is free.
    const KeyLockAction action;
    // Nothing is sent unless m_generation.Current() holds.
    if (!m_generation.Current()) return;
    SecureBytes seedText(kSeedTextBuffer);
    uint32_t length = seedText.size32();
    const uint32_t result =
        CurrentDeviceApi()->OTPGenerateSeed(g_hDevice, seedText.text(), &length);
    // A result that KeyHeldElsewhere takes is left to it; nothing more is shown here.
    if (KeyHeldElsewhere(this, m_openDialogs, result)) return;
    // The length must leave room for the terminator written at index length: in 256 bytes, at most
    // 255 characters.
    if (result != 0 || length == 0 || length >= seedText.size()) {
        // A failed call is logged by the device layer; a text of no use, here.
        if (result == 0) CONFIG_LOG(LOG_LEVEL_ERROR, "a generated seed of %u bytes", length);
        ShowPageMessage(this, m_openDialogs, QStringLiteral("Generate seed"),
                        QStringLiteral("Generate seed failed!"), 0);
        return;
    }
    seedText.text()[length] = '\0';
    if (m_bHex) {
        SecureBytes seed(kSeedBytesBuffer);
        uint32_t seedLen = seed.size32();
        SecureBytes hex(2 * kSeedBytesBuffer + 1);
        // seedLen enters as the buffer's size and comes back as the number of decoded bytes.
        if (KaBase32Decode(seedText.text(), seed.data(), &seedLen) != 0) {
            CONFIG_LOG(LOG_LEVEL_ERROR, "the generated seed does not decode");
            ShowPageMessage(this, m_openDialogs, QStringLiteral("Generate seed"),
                            QStringLiteral("Generate seed failed!"), 0);
            return;
        }
        BytesToHex(seed.data(), seedLen, hex.text());
        m_editSecret->SetSecret(QString::fromLatin1(hex.text()));
    } else {
        // The length is passed explicitly, so only the characters the key reported are shown.
        m_editSecret->SetSecret(QString::fromLatin1(seedText.text(), length));
    }
}

void OTPConfigure::OnBnClickedWrite() {
    const KeyLockAction action;  // afresh, and once for both calls
    if (!m_generation.Current()) return;
    // An empty box does nothing. A box showing its hint is not empty here; ReadSeed refuses the
    // hint.
    if (m_editSecret->text().isEmpty()) return;

    // Upper-cased, bounded and converted whole; Base32 loses its '=' padding
    // here, and what is sent is exactly what is left.
    SecureBytes secret(kSecretBuffer);
    if (!m_editSecret->ReadSeed(m_bHex != 0, &secret)) {
        ShowPageMessage(this, m_openDialogs, QStringLiteral("Error"),
                        QStringLiteral("Invalid seed format!"), 1);
        return;
    }
    // The length is that of the terminated text ReadSeed left, which is exactly what is sent.
    const uint32_t seedLength = static_cast<uint32_t>(std::strlen(secret.text()));

    // The question is asked only when the slot is already marked configured.
    if (g_blkDevInfo.m_u1HotpConfigured == 1) {
        // Going on is the first answer, stopping (and closing) the second.
        const int answer = AskPageQuestion(
            this, m_openDialogs, QStringLiteral("Warning"),
            QStringLiteral("Overwrite?\nHOTP is already configured.do you want to overwrite the "
                           "existing configuration?"),
            QStringLiteral("Next"), QStringLiteral("Cancel"));
        // The question waits modally, so whether the dialog is still shown and still current is
        // checked again after it.
        if (answer != IDOK || !m_generation.Current() || !isVisible()) return;
    }

    // Read once, so that the write and the Auto Enter call go to the same handle.
    const uint32_t handle = g_hDevice;
    const uint32_t written =
        CurrentDeviceApi()->OTPWriteHotpSeed(handle, secret.text(), seedLength, m_bHex, m_nDigits);
    // The seed stays in its edit for the next try.
    if (KeyHeldElsewhere(this, m_openDialogs, written)) return;
    if (written != 0) {
        ShowPageMessage(this, m_openDialogs, QStringLiteral("Write secret key"),
                        QStringLiteral("Write secret key failed!"), 1);
        return;
    }
    // The slot holds the new seed whatever follows.
    if (m_generation.Current()) g_blkDevInfo.m_u1HotpConfigured = 1;
    m_editSecret->Wipe();
    // Sent whether the switch is on or off, so the key's setting follows the switch.
    const uint32_t autoEnter = CurrentDeviceApi()->FidoEnableAutoEnter(handle, m_bAutoEnter);
    if (autoEnter != 0) {
        ShowPageMessage(this, m_openDialogs, QStringLiteral("Write secret key"),
                        QStringLiteral("Write secret key successfully, but Auto Enter could not "
                                       "be set!"),
                        1);
    } else {
        ShowPageMessage(this, m_openDialogs, QStringLiteral("Write secret key"),
                        QStringLiteral("Write secret key successfully!"), 0);
    }
    // The message before it waits modally, so the dialog may be gone by now; it is ended only if
    // still shown.
    if (isVisible()) EndDialog(IDOK);
}
