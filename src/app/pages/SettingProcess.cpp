/*
 * Shows the settings page with on/off switches for the OTP and CCID interfaces; the FIDO switch is
 * created but hidden. `LoadStates` copies the flags in `g_blkDevInfo` into the member states.
 * Clicks only flip those members and repaint, and `paintEvent` draws a switch bitmap at each box's
 * geometry. `OnSave` takes a `KeyTurn` and pauses the device threads, either through `m_pPause`
 * or, when there is none, by setting `g_bSettingDevice`. It then sends all interface states in one
 * call, updates the cache on success, reports the outcome, and only then resumes the threads.
 */
#include "app/pages/SettingProcess.h"

#include "app/common/KeyTurn.h"
#include "app/common/PageMessages.h"
#include "app/monitor/DeviceApiTable.h"
#include "app/monitor/DevicePause.h"
#include "app/monitor/ProcessGlobals.h"
#include "device/DevTypes.h"
#include "platform/WindowMessage.h"
#include "runtime/KaLog.h"
#include "runtime/KaResult.h"
#include "ui/BitmapIds.h"
#include "ui/CButtonEx.h"
#include "ui/CXColorStatic.h"
#include "ui/DialogTemplate.h"

namespace {

constexpr COLORREF kLabelGrey = RGB(0x78, 0x78, 0x78);
constexpr COLORREF kNoticeGrey = RGB(0x8B, 0x8B, 0x8B);
// The device information's CCID byte: the high nibble 8 says the key offers
// the switch, the low nibble 1 that the interface is on.
constexpr uint8_t kCcidOffered = 0x80;

// Records carry the caller's `__LINE__` under the source name "SettingProcess".
#define SETTING_LOG(level, ...) LogPrintf((level), "SettingProcess", __LINE__, __VA_ARGS__)

}  // namespace

SettingProcess::SettingProcess(QWidget* parent) : MyCDialogEx(kTemplateId, parent) {
    m_btnSave = tw::AddControl<CButtonEx>(this, kIdSave, QRect(347, 341, 125, 42));
    m_stcOtpBox = tw::AddControl<CXColorStatic>(this, kIdOtpBox, QRect(180, 204, 36, 36), QString(),
                                                SS_NOTIFY);
    m_stcOtpLabel = tw::AddControl<CXColorStatic>(this, kIdOtpLabel, QRect(230, 209, 150, 42));
    m_stcFidoBox = tw::AddControl<CXColorStatic>(this, kIdFidoBox, QRect(180, 152, 36, 36),
                                                 QString(), SS_NOTIFY);
    m_stcFidoLabel = tw::AddControl<CXColorStatic>(this, kIdFidoLabel, QRect(230, 157, 150, 42));
    m_stcCcidBox = tw::AddControl<CXColorStatic>(this, kIdCcidBox, QRect(180, 256, 36, 36),
                                                 QString(), SS_NOTIFY);
    m_stcCcidLabel = tw::AddControl<CXColorStatic>(this, kIdCcidLabel, QRect(230, 261, 300, 42));
    m_stcNotice = tw::AddControl<CXColorStatic>(this, kIdNotice, QRect(10, 20, 480, 110));
    // The template hides the FIDO switch: FIDO always stays on.
    m_stcFidoBox->hide();
    m_stcFidoLabel->hide();

    connect(m_stcOtpBox, &CXColorStatic::clicked, this, [this] { OnOtpBox(); });
    connect(m_stcCcidBox, &CXColorStatic::clicked, this, [this] { OnCcidBox(); });
    connect(m_stcFidoBox, &CXColorStatic::clicked, this, [this] { OnFidoBox(); });
    connect(m_btnSave, &CButtonEx::clicked, this, [this] { OnSave(); });
}

bool SettingProcess::OnInitDialog() {
    MyCDialogEx::OnInitDialog();
    m_btnSave->SetColorStyle(0);
    m_btnSave->SetFontSize(20);
    m_btnSave->SetWindowText(QStringLiteral("Save"));
    const std::pair<CXColorStatic*, const char*> labels[] = {{m_stcOtpLabel, "OATH OTP"},
                                                             {m_stcFidoLabel, "FIDO"},
                                                             {m_stcCcidLabel, "CCID (Smart Card)"}};
    // Gives the three labels the same bold, size and colour, differing only in their text.
    for (const auto& [label, text] : labels) {
        label->SetBold(1);
        label->SetFontSize(20);
        label->SetTextColor(kLabelGrey);
        label->SetWindowText(QString::fromLatin1(text));
    }
    m_stcNotice->SetFontSize(19);
    m_stcNotice->SetTextColor(kNoticeGrey);
    m_stcNotice->SetWindowText(QStringLiteral(
        "Checking/unchecking the options below will disable the corresponding functions on the "
        "FIDO key. Reenable them if you encounter difficulties after making changes."));
    LoadStates();
    return true;
}

bool SettingProcess::PreTranslateMessage(QKeyEvent* event, QWidget* target) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) return true;
    return MyCDialogEx::PreTranslateMessage(event, target);
}

void SettingProcess::showEvent(QShowEvent* event) {
    // Shown by a page change: the key's state. Shown again because the
    // window was restored (a spontaneous show): the toggles stay as the user
    // left them.
    if (!event->spontaneous()) LoadStates();
    MyCDialogEx::showEvent(event);
}

void SettingProcess::LoadStates() {
    // Only the exact value 1 counts as on; any other value reads as off.
    m_u4FidoState = g_blkDevInfo.m_u1FidoEnabled == 1 ? 1 : 0;
    m_u4OtpState = g_blkDevInfo.m_u1OtpEnabled == 1 ? 1 : 0;
    const uint8_t ccid = g_blkDevInfo.m_u1CcidEnabled;
    // For example, 0x81 is offered and on, while 0x80 is offered and off. For 0x01 the high nibble
    // is not 8, so the switch is not offered and its state is 0.
    m_bCcidOffered = (ccid & 0xF0) == kCcidOffered;
    m_u4CcidState = m_bCcidOffered && (ccid & 0x0F) == 1 ? 1 : 0;
    // When the switch is not offered, its box and label are hidden, and `paintEvent` skips its
    // bitmap too.
    m_stcCcidBox->setVisible(m_bCcidOffered);
    m_stcCcidLabel->setVisible(m_bCcidOffered);
    update();
}

void SettingProcess::paintEvent(QPaintEvent*) {
    QPainter dc(this);
    dc.fillRect(rect(), Qt::white);
    DrawBitmap(&dc, m_stcOtpBox->geometry(), m_u4OtpState ? bmp::kSwitchOn : bmp::kSwitchOff);
    if (m_bCcidOffered)
        DrawBitmap(&dc, m_stcCcidBox->geometry(), m_u4CcidState ? bmp::kSwitchOn : bmp::kSwitchOff);
}

// ---- toggles

void SettingProcess::OnOtpBox() {
    // Turning OTP off needs no confirmation; turning it on shows a tip first.
    if (m_u4OtpState) {
        m_u4OtpState = 0;
        update();
        return;
    }
    const DevGeneration generation;
    ShowPageMessage(this, m_openDialogs, QStringLiteral("Tips"),
                    QStringLiteral("Enabling \"OATH OTP\" will turn on HOTP function, but your "
                                   "computer or phone may treat the device as an external "
                                   "keyboard. This can affect other functions of the key, So "
                                   "toggle this setting cautiously."),
                    0);
    // If the generation changed while the tip was open, the switch stays off.
    if (!generation.Current()) return;
    m_u4OtpState = 1;
    update();
}

void SettingProcess::OnCcidBox() {
    // Flips only the page's state; nothing reaches the key until Save.
    m_u4CcidState = m_u4CcidState ? 0 : 1;
    update();
}

void SettingProcess::OnFidoBox() {
    m_u4FidoState = m_u4FidoState ? 0 : 1;
    update();
}

// ---- saving

bool SettingProcess::PauseDeviceThreads() {
    const DevGeneration generation;
    // With no pause object, setting the global flag is the whole pause, and it succeeds at once
    // without waiting.
    if (m_pPause == nullptr) {
        g_bSettingDevice = 1;
        return true;
    }
    m_pPause->RequestPause();
    // The threads may be sending to the window: keep answering while waiting.
    const bool parked =
        tw::WaitProcessingEvents([this] { return m_pPause->IsParked(); }, kPauseTimeoutMs);
    if (!parked) SETTING_LOG(LOG_LEVEL_ERROR, "the device threads did not stand still");
    // False when the threads did not park in time, or when the generation changed during the wait.
    return parked && generation.Current();
}

void SettingProcess::ResumeDeviceThreads() {
    // Undoes whichever form of pause `PauseDeviceThreads` used: releases the pause object, or
    // clears the global flag.
    if (m_pPause)
        m_pPause->ReleasePause();
    else
        g_bSettingDevice = 0;
}

void SettingProcess::OnSave() {
    if (g_hDevice == 0) return;
    // A click that gives up leaves the toggles as the user left them.
    const KeyTurn turn(this, m_openDialogs);
    if (!turn) return;
    const DevGeneration generation;
    // Snapshotted before the pause, because the wait processes events and a click during it could
    // flip the members.
    const bool otpOn = m_u4OtpState != 0;
    const bool ccidOffered = m_bCcidOffered;
    const bool ccidOn = m_u4CcidState != 0;

    // A failed pause keeps this result and falls through to the failure message.
    uint32_t result = KA_E_TIMEOUT;  // the threads did not stand still
    // When CCID is not offered, -1 is passed in place of its state.
    if (PauseDeviceThreads()) {
        // FIDO stays on whatever the page shows.
        result = CurrentDeviceApi()->FidoSetInterfaces(g_hDevice, 1, otpOn ? 1 : 0,
                                                       ccidOffered ? (ccidOn ? 1 : 0) : -1);
    } else if (!generation.Current()) {
        // `RequestPause` may already have been issued, so the pause is released before the silent
        // return for a stale generation.
        ResumeDeviceThreads();
        return;
    }
    // On success the cache is set to what was written. The CCID byte is rebuilt as 0x80 with the
    // state in its low bit, for example 0x81.
    if (result == 0) {
        // What the key now reports, without reading it again.
        g_blkDevInfo.m_u1OtpEnabled = otpOn ? 1 : 0;
        if (ccidOffered)
            g_blkDevInfo.m_u1CcidEnabled = static_cast<uint8_t>(kCcidOffered | (ccidOn ? 1 : 0));
        // Repaints the whole window, so anything else drawn from `g_blkDevInfo` picks up the new
        // flags.
        if (QWidget* window = this->window()) window->update();
    }

    // The threads stand still until the user has read the outcome. Another
    // program holding the key leaves the toggles as the user left them.
    if (result == 0)
        ShowPageMessage(this, m_openDialogs, QStringLiteral("Set Device"),
                        QStringLiteral("Set device successfully!"), 0);
    else if (!KeyHeldElsewhere(this, m_openDialogs, result))
        ShowPageMessage(this, m_openDialogs, QStringLiteral("Set Device"),
                        result == DEV_ERR_NOT_SUPPORTED
                            ? QStringLiteral("The feature is not supported with card reader!")
                            : QStringLiteral("Set device failed!"),
                        1);
    // Every path that tried to pause reaches this point, except the stale-generation return, which
    // resumes on its own.
    ResumeDeviceThreads();
}
