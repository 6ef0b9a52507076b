/*
 * Builds the HOTP page and handles its three controls: a configure button, a delete button and a
 * numeric-keypad checkbox, each wired to a handler. What the controls show is read from the shared
 * device information `g_blkDevInfo`, and the handlers write back into it only what the key
 * accepted. Each handler that talks to the key first takes a `KeyTurn` and records a
 * `DevGeneration`. After any modal step, it returns without touching the page once that generation
 * is no longer current. Dialogs and messages opened here are passed `m_openDialogs`, the set
 * `CloseOpenDialog` closes.
 */
#include "app/pages/OTPProcess.h"

#include <QCheckBox>

#include "app/common/KeyTurn.h"
#include "app/common/PageDialogs.h"
#include "app/common/PageMessages.h"
#include "app/dialogs/OTPConfigure.h"
#include "app/monitor/DeviceApiTable.h"
#include "app/monitor/ProcessGlobals.h"
#include "ui/BitmapIds.h"
#include "ui/CButtonEx.h"
#include "ui/DialogTemplate.h"
#include "ui/UiColor.h"

namespace {

constexpr COLORREF kWhite = RGB(255, 255, 255);
constexpr COLORREF kKeypadText = RGB(42, 152, 213);

}  // namespace

OTPProcess::OTPProcess(QWidget* parent) : MyCDialogEx(kTemplateId, parent) {
    m_btnDelete = tw::AddControl<CButtonEx>(this, kIdDelete, QRect(197, 240, 155, 44));
    m_btnConfigure = tw::AddControl<CButtonEx>(this, kIdConfigure, QRect(197, 132, 155, 44));
    m_chkKeypad = tw::AddControl<QCheckBox>(this, kIdKeypad, QRect(210, 180, 155, 30));
    m_chkKeypad->setText(QStringLiteral("Use numeric keypad"));
    // Made without the visible style, and shown by nothing.
    m_chkKeypad->setVisible(false);
    // Keypad-coloured text on a white background, matching the white fill `paintEvent` gives the
    // page.
    QPalette palette = m_chkKeypad->palette();
    palette.setColor(QPalette::WindowText, tw::ToQColor(kKeypadText));
    palette.setColor(QPalette::Window, Qt::white);
    m_chkKeypad->setPalette(palette);
    // The lambdas run on this page, and `this` as the connection context ends each connection
    // together with the page.
    connect(m_btnConfigure, &CButtonEx::clicked, this, [this] { OnBnClickedConfigure(); });
    connect(m_btnDelete, &CButtonEx::clicked, this, [this] { OnBnClickedDelete(); });
    connect(m_chkKeypad, &QCheckBox::clicked, this, [this] { OnBnClickedKeypad(); });
}

bool OTPProcess::OnInitDialog() {
    MyCDialogEx::OnInitDialog();
    m_btnDelete->SetColorStyle(0);
    m_btnConfigure->SetColorStyle(0);
    // Takes the buttons' pictures and enabled state, and the checkbox, from the device information
    // as it stands when the page is first set up.
    RefreshButtons();
    UpdateKeypadCheck();
    return true;
}

bool OTPProcess::PreTranslateMessage(QKeyEvent* event, QWidget* target) {
    // Enter does nothing on this page; everything else as on every page.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) return true;
    return MyCDialogEx::PreTranslateMessage(event, target);
}

void OTPProcess::paintEvent(QPaintEvent*) {
    QPainter dc(this);
    // Only the background is painted here; the child controls draw themselves on top of it.
    dc.fillRect(rect(), Qt::white);
}

void OTPProcess::RefreshButtons() {
    m_btnDelete->SetBitmaps(bmp::kHotpDeleteHover, kWhite, bmp::kHotpDelete, kWhite);
    m_btnConfigure->SetBitmaps(bmp::kHotpConfigureHover, kWhite, bmp::kHotpConfigure, kWhite);
    // Any non-zero `m_u1HotpConfigured` enables Delete; 0 disables it, since there is no seed to
    // erase.
    m_btnDelete->setEnabled(g_blkDevInfo.m_u1HotpConfigured != 0);
    m_btnDelete->update();
    m_btnConfigure->update();
}

void OTPProcess::UpdateKeypadCheck() {
    // Only the exact value 1 checks the box; 0 or any other value leaves it unchecked.
    m_chkKeypad->setChecked(g_blkDevInfo.m_u1NumericKeypad == 1);
}

void OTPProcess::OnBnClickedConfigure() {
    // Without a device handle there is nothing to configure, and the click is ignored silently.
    if (g_hDevice == 0) return;
    {
        // The key is ours for the whole dialog.
        const KeyTurn turn(this, m_openDialogs);
        // `KeyTurn` tests false when the key cannot be taken, and the handler then does nothing
        // further.
        if (!turn) return;
        // Recorded before the modal dialog, so the check after it can tell whether the device
        // state moved on while the dialog was open.
        const DevGeneration generation;
        OTPConfigure configure(this);
        RunPageDialog(m_openDialogs, configure);
        // With a stale generation, the Delete button is left as it is, and the inner scope still
        // releases the key turn.
        if (!generation.Current()) return;
    }
    // Runs after the turn is released: the configure dialog may have changed `m_u1HotpConfigured`,
    // so Delete is derived from it again.
    m_btnDelete->setEnabled(g_blkDevInfo.m_u1HotpConfigured != 0);
}

void OTPProcess::OnBnClickedDelete() {
    // Both a configured seed and a device handle are required; otherwise the click does nothing
    // and no question is asked.
    if (g_blkDevInfo.m_u1HotpConfigured == 0 || g_hDevice == 0) return;
    const KeyTurn turn(this, m_openDialogs);
    if (!turn) return;
    const DevGeneration generation;
    const int answer = AskPageQuestion(
        this, m_openDialogs, QStringLiteral("Delete config"),
        QStringLiteral("Warning!\nDelete the secret key of OATH HOTP? This will permanently delete "
                       "the configuration."));
    // Only OK continues, and a stale generation after the question stops the handler before
    // anything is sent to the key.
    if (answer != IDOK || !generation.Current()) return;
    const uint32_t result = CurrentDeviceApi()->OTPDeleteHotpSeed(g_hDevice);
    // A result meaning another holder has the key stops here, without this page's own failure
    // message.
    if (KeyHeldElsewhere(this, m_openDialogs, result)) return;
    if (result != 0) {
        ShowPageMessage(this, m_openDialogs, QStringLiteral("Delete config"),
                        QStringLiteral("Delete secret key failed!"), 1);
        return;
    }
    // The cache is updated locally, not read back from the key, so later `RefreshButtons` calls
    // keep Delete disabled.
    g_blkDevInfo.m_u1HotpConfigured = 0;
    m_btnDelete->setEnabled(false);
    ShowPageMessage(this, m_openDialogs, QStringLiteral("Delete config"),
                    QStringLiteral("Delete secret key successfully!"), 0);
}

void OTPProcess::OnBnClickedKeypad() {
    // Read after the click has already toggled the box, so a checked box means the state to write
    // is 1.
    const uint32_t state = m_chkKeypad->isChecked() ? 1 : 0;
    if (g_hDevice == 0) {
        UpdateKeypadCheck();  // nothing was written
        return;
    }
    // When the key cannot be taken, the box is reset from the device information because nothing
    // was written.
    const KeyTurn turn(this, m_openDialogs);
    if (!turn) {
        UpdateKeypadCheck();
        return;
    }
    const DevGeneration generation;
    const uint32_t result = CurrentDeviceApi()->FidoSetNumericKeypad(g_hDevice, state);
    if (KeyHeldElsewhere(this, m_openDialogs, result)) {
        // The box is restored only while the generation is current, so the page never shows a
        // changed device's state from this stale handler.
        if (generation.Current()) UpdateKeypadCheck();  // nothing was written
        return;
    }
    if (result == 0) {
        // Stores the written state so `UpdateKeypadCheck` agrees; for example, state 1 stores 1
        // and the box stays checked.
        g_blkDevInfo.m_u1NumericKeypad = static_cast<uint8_t>(state);
        ShowPageMessage(this, m_openDialogs, QStringLiteral("Use numeric keypad"),
                        QStringLiteral("Set successfully!"), 0);
        return;
    }
    // Any other non-zero result is reported as unsupported. The box is then cleared outright
    // rather than restored from the device information.
    ShowPageMessage(this, m_openDialogs, QStringLiteral("Warning!"),
                    QStringLiteral("This function cannot be supported!"), 1);
    if (generation.Current()) m_chkKeypad->setChecked(false);
}
