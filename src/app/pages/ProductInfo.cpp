/*
 * Builds the product page: static texts, a copy button, a "Copied" badge, and a single-shot timer
 * whose timeout hides the badge. `RefreshInfo` fills the model name, firmware line, serial number
 * and picture id from `g_blkDevInfo`, then calls `UpdatePresence`. `UpdatePresence` uses the
 * device path length to choose between the key view and the insert notice. `paintEvent` draws the
 * picture inside the picture control's rectangle, but only while a key is present. `OnCopySerial`
 * puts the serial number on the clipboard and shows "Copied" for `kCopiedMs`.
 */
#include "app/pages/ProductInfo.h"

#include <QClipboard>
#include <QGuiApplication>
#include <cstring>

#include "app/common/KeyTurn.h"
#include "app/monitor/ProcessGlobals.h"
#include "app/pages/ProductModels.h"
#include "runtime/KaLog.h"
#include "ui/BitmapIds.h"
#include "ui/CButtonEx.h"
#include "ui/CImageOperation.h"
#include "ui/CXColorStatic.h"
#include "ui/DialogTemplate.h"

namespace {

constexpr COLORREF kNameGrey = RGB(0x78, 0x78, 0x78);
constexpr COLORREF kTextGrey = RGB(0x8B, 0x8B, 0x8B);
constexpr COLORREF kWhite = RGB(255, 255, 255);
// A key seen through a card reader, which may report no firmware version.
constexpr uint32_t kCardAppearance = 0xFFFF1001;

// Records carry the caller's `__LINE__` under the source name "ProductInfo".
#define PRODUCT_LOG(level, ...) LogPrintf((level), "ProductInfo", __LINE__, __VA_ARGS__)

const QString kInsertText = QStringLiteral("Please insert your FIDO device.");

}  // namespace

ProductInfo::ProductInfo(QWidget* parent) : MyCDialogEx(kTemplateId, parent) {
    // The picture control only reserves a rectangle; `paintEvent` draws the bitmap at its
    // geometry.
    m_stcPicture = tw::AddControl<CXColorStatic>(this, kIdPicture, QRect(15, 145, 130, 130));
    // Names and serial numbers longer than their place end in "…".
    m_stcModelName = tw::AddControl<CXColorStatic>(this, kIdModelName, QRect(190, 135, 360, 56),
                                                   QString(), SS_ENDELLIPSIS);
    m_stcFirmware = tw::AddControl<CXColorStatic>(this, kIdFirmware, QRect(190, 208, 288, 36));
    m_stcSerial = tw::AddControl<CXColorStatic>(this, kIdSerial, QRect(190, 270, 190, 36),
                                                QStringLiteral("SN: "), SS_ENDELLIPSIS);
    m_stcInsertNotice = tw::AddControl<CXColorStatic>(this, kIdInsertNotice,
                                                      QRect(160, 200, 330, 106), kInsertText);
    m_btnCopy = tw::AddControl<CButtonEx>(this, kIdCopy, QRect(380, 270, 30, 36));
    m_btnCopied = tw::AddControl<CButtonEx>(this, kIdCopied, QRect(414, 277, 60, 22),
                                            QStringLiteral("Copied"));
    connect(m_btnCopy, &CButtonEx::clicked, this, [this] { OnCopySerial(); });
    m_copiedTimer.setParent(this);
    m_copiedTimer.setObjectName(QStringLiteral("copiedTimer"));
    // Single-shot, so "Copied" hides once, `kCopiedMs` after the latest copy.
    m_copiedTimer.setSingleShot(true);
    m_copiedTimer.setInterval(kCopiedMs);
    connect(&m_copiedTimer, &QTimer::timeout, m_btnCopied, &QWidget::hide);
}

bool ProductInfo::OnInitDialog() {
    MyCDialogEx::OnInitDialog();
    m_stcModelName->SetBold(1);
    m_stcModelName->SetFontSize(20);
    m_stcModelName->SetTextColor(kNameGrey);
    m_stcFirmware->SetFontSize(17);
    m_stcFirmware->SetTextColor(kTextGrey);
    m_stcSerial->SetFontSize(17);
    m_stcSerial->SetTextColor(kTextGrey);
    m_stcSerial->SetWindowText(QStringLiteral("SN: "));
    m_stcInsertNotice->SetFontSize(19);
    m_stcInsertNotice->SetTextColor(kTextGrey);
    m_stcInsertNotice->SetWindowText(kInsertText);
    m_btnCopy->SetBitmaps(bmp::kCopy, kWhite, bmp::kCopy, kWhite);
    m_btnCopied->SetColorStyle(6);
    m_btnCopied->SetFontSize(12);
    m_btnCopied->SetWindowText(QStringLiteral("Copied"));
    // The badge stays hidden until the first copy.
    m_btnCopied->hide();
    UpdatePresence();
    return true;
}

QString ProductInfo::SerialNumber() const {
    // The length field bounds the text, and the field itself bounds the length.
    const uint32_t length = std::min(g_blkDevInfo.m_u4DevSnLen, DEV_INFO_SN_CAPACITY);
    // The length has already been capped at `DEV_INFO_SN_CAPACITY`. For example, a length of 40
    // with a capacity of 32 reads at most 32 bytes, and `strnlen` then stops at any earlier zero
    // byte.
    const char* text = g_blkDevInfo.m_szDevSn;
    return QString::fromUtf8(text, static_cast<qsizetype>(strnlen(text, length)));
}

void ProductInfo::UpdatePresence() {
    // A key counts as present exactly when the device path length is non-zero.
    m_bPresent = g_blkDevInfo.m_u4DevPathLen != 0 ? 1 : 0;
    const bool present = m_bPresent != 0;
    // The firmware line's visibility reads the text `ShowFirmware` set, so `RefreshInfo` calls
    // `ShowFirmware` before this method.
    m_stcInsertNotice->setVisible(!present);
    // A key without a firmware version has no firmware line (not the last key's).
    m_stcFirmware->setVisible(present && !m_stcFirmware->GetWindowText().isEmpty());
    m_stcPicture->setVisible(present);
    m_stcSerial->setVisible(present);
    m_stcModelName->setVisible(present);
    m_btnCopy->setVisible(present);
    // When the key goes away, the badge is hidden and its timer stopped, so neither outlives the
    // key.
    if (!present) {
        m_copiedTimer.stop();
        m_btnCopied->hide();
    }
    // Repaints, so `paintEvent` adds or drops the picture.
    update();
}

void ProductInfo::ShowHeldElsewhere(bool held) {
    // True shows `KeyTurn`'s held-elsewhere line with a note underneath; false restores the insert
    // invitation.
    m_stcInsertNotice->SetWindowText(held ? KeyTurn::HeldElsewhereLine() +
                                                QStringLiteral("\nIt shows here once it is free.")
                                          : kInsertText);
}

void ProductInfo::RefreshInfo() {
    const uint32_t appearance = g_blkDevInfo.m_u4Appearance;
    // A non-zero variant byte selects the alternate name on rows that have one.
    const ProductModel model = LookUpProductModel(appearance, g_blkDevInfo.m_u1ProVariant != 0);
    m_stcModelName->SetWindowText(model.name);
    ShowFirmware();
    const QString serial = SerialNumber();
    PRODUCT_LOG(LOG_LEVEL_TRACE, "m_szDevSn=%s", serial.toUtf8().constData());
    m_stcSerial->SetWindowText(QStringLiteral("SN: ") + serial);
    PRODUCT_LOG(LOG_LEVEL_ERROR, "g_blkDevInfo.m_u4Appearance=%08X", appearance);
    // Only the id is stored here; the bitmap is drawn by the repaint that `UpdatePresence`
    // requests.
    m_nPictureBitmap = model.pageBitmap;
    UpdatePresence();
}

void ProductInfo::ShowFirmware() {
    const uint32_t version = g_blkDevInfo.m_u4FwVersion;
    if (version != 0) {
        // The low three bytes are the version. For example, 0x00020103 shows "Firmware: 2.1.3",
        // and the top byte is ignored.
        m_stcFirmware->SetWindowText(QStringLiteral("Firmware: %1.%2.%3")
                                         .arg((version >> 16) & 0xFF)
                                         .arg((version >> 8) & 0xFF)
                                         .arg(version & 0xFF));
    } else if (g_blkDevInfo.m_u4Appearance == kCardAppearance) {
        // With no version, the card-reader appearance still gets a fixed firmware line.
        m_stcFirmware->SetWindowText(QStringLiteral("Firmware: 2.1.1"));
    } else {
        // An empty text makes `UpdatePresence` hide the firmware line.
        m_stcFirmware->SetWindowText(QString());
    }
}

void ProductInfo::paintEvent(QPaintEvent*) {
    QPainter dc(this);
    dc.fillRect(rect(), Qt::white);
    // `m_nPictureBitmap` stays 0 until the first `RefreshInfo`, so nothing is drawn before then.
    if (m_bPresent && m_nPictureBitmap != 0)
        DrawBitmap(&dc, m_stcPicture->geometry(), m_nPictureBitmap);
}

void ProductInfo::OnCopySerial() {
    const QString serial = SerialNumber();
    // An empty serial number leaves the clipboard untouched, but "Copied" is shown all the same.
    if (!serial.isEmpty()) {
        // The clipboard is used only when Qt returns one.
        if (QClipboard* clipboard = QGuiApplication::clipboard()) clipboard->setText(serial);
    }
    m_btnCopied->show();
    m_copiedTimer.start();  // restarts a running one
}
