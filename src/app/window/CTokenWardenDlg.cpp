/*
 * Runs the program's main window: the constructor builds the side-bar tiles, the status and
 * version labels and the six pages inside one page host, and OnInitDialog creates every page,
 * starts the runtime and then the device monitor, whose sink turns thread callbacks into window
 * messages. OnMessage routes those messages to handlers that publish or clear the shared device
 * state (g_blkDevInfo, g_hDevice, g_u4DevGeneration) and then have the pages refresh or reset.
 * Painting draws the background, the caption buttons and the tiles from bitmaps, chosen by that
 * state, the page shown and the hovered tile. Every close goes through OnClose, which is put off
 * while a device message is being handled; otherwise it stops and joins the monitor before the
 * pages reset, the device closes and the runtime ends.
 */
#include "app/window/CTokenWardenDlg.h"

#include <QCloseEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>
#include <cstring>

#include "app/common/AppMessages.h"
#include "app/dialogs/CAboutDlg.h"
#include "app/dialogs/CCommonMsg.h"
#include "app/dialogs/CSystemTips.h"
#include "app/dialogs/SystemMessageBox.h"
#include "app/monitor/DeviceMonitor.h"
#include "app/monitor/ProcessGlobals.h"
#include "app/pages/CTOTPProcess.h"
#include "app/pages/FPProcess.h"
#include "app/pages/FidoProcess.h"
#include "app/pages/OTPProcess.h"
#include "app/pages/ProductInfo.h"
#include "app/pages/ProductModels.h"
#include "app/pages/SettingProcess.h"
#include "platform/WindowMessage.h"
#include "runtime/KaCommon.h"
#include "runtime/KaLog.h"
#include "ui/BitmapIds.h"
#include "ui/BitmapSource.h"
#include "ui/CButtonEx.h"
#include "ui/CXColorStatic.h"
#include "ui/DialogTemplate.h"
#include "ui/UiFont.h"

namespace {

// Used for both the status and the version text.
constexpr COLORREF kStatusGrey = RGB(0x8B, 0x8B, 0x8B);
// RefreshSideBar picks this text when g_blkDevInfo.m_u4DevPathLen is non-zero, and kStatusAbsent
// otherwise; kStatusAbsent is also the text from OnInitDialog until a key is seen.
const QString kStatusPresent = QStringLiteral("    Product Info");
const QString kStatusAbsent = QStringLiteral("Device NOT Inserted");
// Where the pages sit: right of the side bar, below the caption.
const QRect kPageHostRect(227, 60, 500, 450);

// The device threads' reports, delivered to the window on its own thread.
// Arrival and removal are sent (the connect thread waits until the window
// has published the key, or has stopped using the handle); the notices are
// posted. An arrival carries its own copy of the snapshot. The handle knows
// when the window is gone.
class WindowSink : public IDeviceMonitorSink {
  public:
    explicit WindowSink(QObject* window) : m_window(window) {}
    // The snapshot travels by value inside the message, and OnDeviceState copies it into the
    // globals before the sender's wait ends.
    void OnDeviceArrived(const DeviceSnapshot& snapshot) override {
        tw::SendWindowMessage(m_window, tw::WindowMessage::Carrying(
                                            WM_DEVICE_STATE, DEVICE_STATE_CONNECTED, snapshot));
    }
    // Two sent messages, in this order: WM_DEVICE_REMOVED clears the globals and resets the pages,
    // then DEVICE_STATE_GONE reloads the TOTP accounts and refreshes every page against the
    // already cleared state.
    void OnDeviceRemoved() override {
        tw::SendWindowMessage(m_window, WM_DEVICE_REMOVED, 0, 0);
        tw::SendWindowMessage(m_window, WM_DEVICE_STATE, DEVICE_STATE_GONE, 0);
    }
    // Posted rather than sent, so the modal tips dialog that OnShowAdminTips opens does not keep a
    // device thread waiting.
    void OnFidoAccessDenied() override {
        tw::PostWindowMessage(m_window, WM_SHOW_ADMIN_TIPS, 0, 0);
    }
    void OnSeveralDevices() override { tw::PostWindowMessage(m_window, WM_ONE_KEY_WARNING, 0, 0); }
    // The flag travels as wParam 1 or 0; OnMessage hands it to the product page unless the window
    // is shutting down.
    void OnKeyHeldElsewhere(bool held) override {
        tw::PostWindowMessage(m_window, WM_KEY_HELD_ELSEWHERE, held ? 1 : 0, 0);
    }

  private:
    tw::WindowHandle m_window;
};

// Raises the counter for the lifetime of a device-message handler and lowers it on every return
// path, early returns included, so OnClose can tell it is running inside one.
class DepthGuard {
  public:
    explicit DepthGuard(int& depth) : m_depth(depth) { ++m_depth; }
    ~DepthGuard() { --m_depth; }

  private:
    int& m_depth;
};

}  // namespace

// A side-bar tile: its page and place, and its three bitmaps.
struct CTokenWardenDlg::Tile {
    // The tile's control id, the page index it shows, its place in the window, and its off, on and
    // shown bitmaps; all three bitmaps are 0 for the product tile, whose picture comes from the
    // product model instead.
    int id;
    int page;
    QRect rect;
    UINT off, on, shown;
};

// Linear search over the six tiles; null for any other id, which is how eventFilter tells tile
// controls from the rest.
const CTokenWardenDlg::Tile* CTokenWardenDlg::FindTile(int tileId) {
    static const Tile kTiles[] = {
        {kIdTileFido, kPageFido, QRect(37, 218, 81, 27), bmp::kTileFidoOff, bmp::kTileFidoOn,
         bmp::kTileFidoShown},
        {kIdTileHotp, kPageHotp, QRect(38, 265, 81, 27), bmp::kTileHotpOff, bmp::kTileHotpOn,
         bmp::kTileHotpShown},
        {kIdTileTotp, kPageTotp, QRect(35, 312, 83, 28), bmp::kTileTotpOff, bmp::kTileTotpOn,
         bmp::kTileTotpShown},
        {kIdTileFingerprint, kPageFingerprint, QRect(35, 360, 137, 29), bmp::kTileFingerprintOff,
         bmp::kTileFingerprintOn, bmp::kTileFingerprintShown},
        {kIdTileSettings, kPageSettings, QRect(24, 408, 137, 29), bmp::kTileSettingsOff,
         bmp::kTileSettingsOn, bmp::kTileSettingsShown},
        {kIdTileProduct, kPageProduct, QRect(30, 70, 90, 90), 0, 0, 0},
    };
    for (const Tile& tile : kTiles)
        if (tile.id == tileId) return &tile;
    return nullptr;
}

// The page index and the device information are reset here, so a paint before any key arrives
// draws the no-key side bar.
CTokenWardenDlg::CTokenWardenDlg(QWidget* parent) : QDialog(parent) {
    g_nPageIndex = kPageProduct;
    std::memset(&g_blkDevInfo, 0, sizeof(g_blkDevInfo));
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint | Qt::WindowMinimizeButtonHint);
    setWindowTitle(QStringLiteral("Varnel Key Manager"));
    setWindowIcon(tw::LoadIconResource(bmp::kProgramIcon));
    setFixedSize(kClientWidth, kClientHeight);
    setMouseTracking(true);

    // Each tile is a notifying static: the window filters its enter and leave events for hover,
    // and its clicked signal passes the tile id to OnTileClicked.
    for (int id : {kIdTileProduct, kIdTileFido, kIdTileHotp, kIdTileTotp, kIdTileFingerprint,
                   kIdTileSettings}) {
        auto* tile =
            tw::AddControl<CXColorStatic>(this, id, FindTile(id)->rect, QString(), SS_NOTIFY);
        tile->installEventFilter(this);
        connect(tile, &CXColorStatic::clicked, this, [this, id] { OnTileClicked(id); });
    }
    m_stcStatus = tw::AddControl<CXColorStatic>(this, kIdStatus, QRect(25, 180, 150, 20));
    m_stcVersion = tw::AddControl<CXColorStatic>(this, kIdVersion, QRect(25, 505, 80, 20));
    // A zero-sized control that is hidden at once and never shown again in this window.
    m_btnHiddenTotp =
        tw::AddControl<CButtonEx>(this, kIdHiddenTotp, QRect(0, 0, 0, 0), QStringLiteral("TOTP"));
    m_btnHiddenTotp->hide();
    m_pageHost = new QWidget(this);
    tw::SetDlgCtrlID(m_pageHost, kIdPageHost);
    m_pageHost->setGeometry(kPageHostRect);

    // Every page is a child of the host, so all share its 500 x 450 area and are moved to its
    // origin in OnInitDialog.
    m_pProduct = new ProductInfo(m_pageHost);
    m_pFido = new FidoProcess(m_pageHost);
    m_pHotp = new OTPProcess(m_pageHost);
    m_pFingerprint = new FPProcess(m_pageHost);
    m_pSettings = new SettingProcess(m_pageHost);
    m_pTotp = new CTOTPProcess(m_pageHost);

    // Device-thread messages for this window reach OnMessage through this handler.
    tw::InstallMessageHandler(this,
                              [this](tw::WindowMessage& message) { return OnMessage(message); });
    // The sink exists from the start, but the monitor that calls it is only made in OnInitDialog,
    // after the pages are created.
    m_sink = std::make_unique<WindowSink>(this);
}

CTokenWardenDlg::~CTokenWardenDlg() {
    // A window destroyed without being closed still stops its threads first.
    OnClose();
}

// m_bCreated lets OnInitDialog run only once; a second call returns false without starting a
// second monitor.
bool CTokenWardenDlg::Create() {
    if (m_bCreated) return false;
    m_bCreated = true;
    return OnInitDialog();
}

// Create's result is ignored, so a window created earlier still runs its modal loop.
int CTokenWardenDlg::DoModal() {
    Create();
    return exec();
}

bool CTokenWardenDlg::OnInitDialog() {
    // KaCommonFinal is called in OnClose only when this init returned 0.
    m_bRuntimeStarted = KaCommonInit() == 0;

    m_stcStatus->SetFont(tw::MakeFont(QStringLiteral("Tahoma"), 17, tw::FW_MEDIUM));
    m_stcStatus->SetTextColor(kStatusGrey);
    m_stcStatus->SetTransparent(0);
    m_stcStatus->SetBackgroundBrush(Qt::white);
    m_stcStatus->SetWindowText(kStatusAbsent);
    m_stcVersion->SetFontSize(14);
    m_stcVersion->SetTextColor(kStatusGrey);
    m_stcVersion->SetWindowText(QStringLiteral("v1.1.18"));

    for (QWidget* page : {static_cast<QWidget*>(m_pProduct), static_cast<QWidget*>(m_pFido),
                          static_cast<QWidget*>(m_pHotp), static_cast<QWidget*>(m_pFingerprint),
                          static_cast<QWidget*>(m_pSettings), static_cast<QWidget*>(m_pTotp)}) {
        // Each page is created and then hidden; only the product page is shown below, matching
        // g_nPageIndex from the constructor.
        static_cast<MyCDialogEx*>(page)->Create();
        page->move(0, 0);
        page->hide();
    }
    m_pProduct->show();
    m_pTotp->StartTimers();

    // The monitor starts last, so any message it sends finds every page created; the settings page
    // gets the monitor as its pause before any thread runs.
    m_monitor = std::make_unique<DeviceMonitor>(m_sink.get());
    m_pSettings->SetDevicePause(m_monitor.get());
    m_monitor->Start();
    return true;
}

// ---- device messages

LRESULT CTokenWardenDlg::OnMessage(tw::WindowMessage& message) {
    // WM_DEVICE_STATE carries the snapshot only with DEVICE_STATE_CONNECTED; the held-elsewhere
    // notice is handled here without a handler of its own.
    switch (message.message()) {
        case WM_DEVICE_STATE:
            return OnDeviceState(message.wParam(), message.Value<DeviceSnapshot>());
        case WM_DEVICE_REMOVED:
            return OnDeviceRemoved();
        case WM_SHOW_ADMIN_TIPS:
            return OnShowAdminTips();
        case WM_ONE_KEY_WARNING:
            return OnOneKeyWarning();
        case WM_KEY_HELD_ELSEWHERE:
            if (!m_bShutDown) m_pProduct->ShowHeldElsewhere(message.wParam() != 0);
            return 0;
        default:
            return 0;
    }
}

LRESULT CTokenWardenDlg::OnDeviceState(WPARAM event, const DeviceSnapshot* snapshot) {
    if (m_bShutDown) return 0;  // the threads are being stopped: nothing changes now
    // While this guard lives, a close asked for by a page is queued instead of stopping the
    // threads from inside the sender's wait.
    DepthGuard depth(m_nDeviceMessageDepth);
    switch (event) {
        case DEVICE_STATE_CONNECTED:
            // A connect without a snapshot changes nothing and skips the refresh below.
            if (snapshot == nullptr) return 0;
            // The message's copy of what the connect thread read; from here
            // on the pages use it.
            g_blkDevInfo = snapshot->info;
            g_u4MinPinLen = snapshot->minPinLen;
            g_u4ComplexPinStatus = snapshot->complexPinStatus;
            g_hDevice = snapshot->handle;
            // The generation rises on every publish and every unpublish of the handle.
            ++g_u4DevGeneration;
            m_pTotp->SetPendingReload(0);
            break;
        case DEVICE_STATE_GONE:
            m_pTotp->ReloadAccounts(-1);
            break;
        case DEVICE_STATE_QUIT:
            // Never inside a sender's wait: the close runs once this returns.
            QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
            return 0;
        default:
            return 0;
    }
    // Shared tail for connect and gone: the side bar first, then each page re-reads the globals;
    // this is where the settings page reloads its switches on a state change.
    RefreshSideBar();
    m_pProduct->RefreshInfo();
    m_pFido->RefreshPinButtons();
    m_pHotp->RefreshButtons();
    m_pFingerprint->RefreshList();
    m_pSettings->LoadStates();
    return 0;
}

LRESULT CTokenWardenDlg::OnDeviceRemoved() {
    if (m_bShutDown) return 0;
    DepthGuard depth(m_nDeviceMessageDepth);
    // Unpublished first: whatever a page does from here on has no key.
    g_hDevice = 0;
    ++g_u4DevGeneration;
    std::memset(&g_blkDevInfo, 0, sizeof(g_blkDevInfo));
    // The product page is shown before the reset, so no page that needs a key stays on screen.
    ShowPage(kPageProduct);
    m_pProduct->UpdatePresence();
    ResetPages();
    RefreshSideBar();
    return 0;
}

void CTokenWardenDlg::ResetPages() {
    m_pFido->ResetView();
    m_pHotp->CloseOpenDialog();
    m_pFingerprint->ResetView();
    m_pSettings->CloseOpenDialog();
    m_pTotp->ResetView();
}

LRESULT CTokenWardenDlg::OnShowAdminTips() {
    if (m_bShutDown) return 0;
    CSystemTips tips(this);
    tips.DoModal();
    // Set only after the tips dialog closes; from then on a click on a disabled FIDO tile shows
    // the tips again.
    m_bNoAdmin = 1;
    update();
    return 0;
}

LRESULT CTokenWardenDlg::OnOneKeyWarning() {
    if (m_bShutDown) return 0;
    ShowSystemMessageBox(this, QMessageBox::Warning, QStringLiteral("Warning"),
                         QStringLiteral("Please make sure only one device is inserted!"));
    return 0;
}

// ---- pages and tiles

IDevicePause* CTokenWardenDlg::DevicePause() const {
    // Null before OnInitDialog has made the monitor.
    return m_monitor.get();
}

// Null for any index outside 1 to 6; ShowPage depends on every index in that range having a page.
QWidget* CTokenWardenDlg::Page(int index) const {
    switch (index) {
        case kPageProduct:
            return m_pProduct;
        case kPageFido:
            return m_pFido;
        case kPageHotp:
            return m_pHotp;
        case kPageFingerprint:
            return m_pFingerprint;
        case kPageSettings:
            return m_pSettings;
        case kPageTotp:
            return m_pTotp;
        default:
            return nullptr;
    }
}

int CTokenWardenDlg::CurrentPage() const {
    return g_nPageIndex;
}

// index must be 1 to 6: Page(index) is dereferenced without a check.
void CTokenWardenDlg::ShowPage(int index) {
    for (int i = kPageProduct; i <= kPageTotp; ++i)
        if (i != index) Page(i)->hide();
    Page(index)->show();
    g_nPageIndex = index;
    update();
}

void CTokenWardenDlg::OnTileClicked(int tileId) {
    // Read once per click. The FIDO tile does not check it, but after a removal the zeroed device
    // info makes m_u1FidoEnabled 0 anyway.
    const bool connected = g_hDevice != 0;
    switch (tileId) {
        case kIdTileProduct:
            ShowPage(kPageProduct);
            break;
        case kIdTileFido:
            if (g_blkDevInfo.m_u1FidoEnabled == 1) {
                ShowPage(kPageFido);
            } else if (m_bNoAdmin) {
                CSystemTips tips(this);
                tips.DoModal();
            }
            break;
        case kIdTileHotp:
            // With no key the HOTP tile does nothing; with a key but OTP off it explains how to
            // enable it instead of opening the page.
            if (!connected) break;
            if (g_blkDevInfo.m_u1OtpEnabled == 1) {
                m_pHotp->RefreshButtons();
                ShowPage(kPageHotp);
                m_pHotp->UpdateKeypadCheck();
            } else {
                ShowCommonMsg(this, QStringLiteral("Tips"),
                              QStringLiteral("HOTP function can be turned on by enabling \"OATH "
                                             "OTP\" option in \"Settings\"."),
                              0);
            }
            break;
        case kIdTileFingerprint:
            if (g_blkDevInfo.m_u1FpSensor != 1) break;
            // exchange(0) reads and clears the stale flag in one step, so each request for a fresh
            // list is used once.
            m_pFingerprint->BeforeShowing(g_bFpListStale.exchange(0) != 0);
            ShowPage(kPageFingerprint);
            break;
        case kIdTileSettings:
            if (connected) ShowPage(kPageSettings);
            break;
        case kIdTileTotp:
            if (!connected) break;
            ShowPage(kPageTotp);
            // Accounts whose reload was put off run only once the TOTP page is visible.
            m_pTotp->RunPendingReload();
            break;
        default:
            break;
    }
}

// Lit rules: TOTP needs m_u4DevPathLen of at least 2, settings any non-zero length, FIDO, HOTP and
// fingerprint their flags being exactly 1; the product tile is always on.
bool CTokenWardenDlg::TileIsOn(const Tile& tile) const {
    switch (tile.page) {
        case kPageFido:
            return g_blkDevInfo.m_u1FidoEnabled == 1;
        case kPageHotp:
            return g_blkDevInfo.m_u1OtpEnabled == 1;
        case kPageTotp:
            return g_blkDevInfo.m_u4DevPathLen >= 2;
        case kPageFingerprint:
            return g_blkDevInfo.m_u1FpSensor == 1;
        case kPageSettings:
            return g_blkDevInfo.m_u4DevPathLen != 0;
        default:
            return true;
    }
}

bool CTokenWardenDlg::TileReactsToHover(const Tile& tile) const {
    // The TOTP tile follows the handle here, the same check OnTileClicked makes, while every other
    // tile follows its lit rule.
    return tile.page == kPageTotp ? g_hDevice != 0 : TileIsOn(tile);
}

UINT CTokenWardenDlg::TileBitmap(int tileId) const {
    const Tile* tile = FindTile(tileId);
    if (tile == nullptr) return 0;
    // The product tile's picture depends on the key's appearance and variant; with zeroed info the
    // lookup uses 0 and false.
    if (tile->page == kPageProduct)
        return LookUpProductModel(g_blkDevInfo.m_u4Appearance, g_blkDevInfo.m_u1ProVariant != 0)
            .tileBitmap;
    return TileIsOn(*tile) ? tile->on : tile->off;
}

UINT CTokenWardenDlg::TileOverlay(int tileId) const {
    const Tile* tile = FindTile(tileId);
    if (tile == nullptr || tile->page == kPageProduct) return 0;
    // For example, with page 5 shown and the mouse over an unlit HOTP tile, only the settings tile
    // gets its shown bitmap.
    const bool shown = g_nPageIndex == tile->page;
    const bool hovered = m_nHoverTile == tileId && TileReactsToHover(*tile);
    return shown || hovered ? tile->shown : 0;
}

QRect CTokenWardenDlg::TileRect(int tileId) const {
    const Tile* tile = FindTile(tileId);
    return tile ? tile->rect : QRect();
}

QString CTokenWardenDlg::StatusText() const {
    return m_stcStatus->GetWindowText();
}

void CTokenWardenDlg::RefreshSideBar() {
    // Keyed on the device path length rather than the handle, so the status follows the published
    // device information.
    m_stcStatus->SetWindowText(g_blkDevInfo.m_u4DevPathLen != 0 ? kStatusPresent : kStatusAbsent);
    update();
}

// ---- painting

QRect CTokenWardenDlg::CloseRect() const {
    // With a width of 764 the close button spans x 714 to 743 and y 18 to 41, a 30 x 24 area.
    return QRect(QPoint(kClientWidth - 50, 18), QPoint(kClientWidth - 20 - 1, 42 - 1));
}

QRect CTokenWardenDlg::MinimiseRect() const {
    // Same size, 35 pixels to the left: x 679 to 708.
    return CloseRect().translated(-35, 0);
}

void CTokenWardenDlg::paintEvent(QPaintEvent*) {
    QPainter dc(this);
    // The ground: the background, then the caption buttons over it.
    m_pProduct->DrawBitmap(&dc, rect(), bmp::kMainBackground);
    // Bit 0 of m_u4CaptionFlags, set from the start, allows the close button's hover picture.
    const bool closeActive = (m_u4CaptionFlags & 1) != 0;
    m_pProduct->DrawBitmap(&dc, CloseRect(),
                           closeActive && m_bCloseHover ? bmp::kCloseHover : bmp::kClose);
    m_pProduct->DrawBitmap(&dc, MinimiseRect(),
                           m_bMinimiseHover && !m_bRestored ? bmp::kMinimiseHover : bmp::kMinimise);
    // The restored flag lasts one paint: the first paint after a restore draws the plain minimise
    // button even if its hover flag is still set from the click that minimised.
    m_bRestored = false;
    // The side bar, from the device state and the page shown.
    for (int id : {kIdTileProduct, kIdTileFido, kIdTileHotp, kIdTileTotp, kIdTileFingerprint,
                   kIdTileSettings}) {
        const QRect rect = TileRect(id);
        // A zero bitmap is skipped, so the product tile gets no overlay.
        if (const UINT bitmap = TileBitmap(id)) m_pProduct->DrawBitmap(&dc, rect, bitmap);
        if (const UINT overlay = TileOverlay(id)) m_pProduct->DrawBitmap(&dc, rect, overlay);
    }
}

// ---- mouse and keys

bool CTokenWardenDlg::eventFilter(QObject* watched, QEvent* event) {
    auto* widget = qobject_cast<QWidget*>(watched);
    const int id = widget ? tw::GetDlgCtrlID(widget) : 0;
    // Only direct children with a tile id count; a hover change repaints only that tile's rect.
    if (id != 0 && widget->parentWidget() == this && FindTile(id)) {
        if (event->type() == QEvent::Enter && m_nHoverTile != id) {
            m_nHoverTile = id;
            update(TileRect(id));
        } else if (event->type() == QEvent::Leave && m_nHoverTile == id) {
            m_nHoverTile = 0;
            update(TileRect(id));
        }
    }
    // Events are never consumed here.
    return QDialog::eventFilter(watched, event);
}

void CTokenWardenDlg::mouseMoveEvent(QMouseEvent* event) {
    // During a drag the move only repositions the window, and caption hover is not tracked.
    if (m_drag.Move(this, event->globalPosition().toPoint())) return;
    const QPoint point = event->position().toPoint();
    if (m_u4CaptionFlags & 1) {
        const bool inClose = CloseRect().contains(point);
        if (inClose != m_bCloseHover) {
            m_bCloseHover = inClose;
            update(CloseRect());
        }
    }
    const bool inMinimise = MinimiseRect().contains(point);
    if (inMinimise != m_bMinimiseHover) {
        m_bMinimiseHover = inMinimise;
        update(MinimiseRect());
    }
    QDialog::mouseMoveEvent(event);
}

void CTokenWardenDlg::leaveEvent(QEvent* event) {
    if (m_bCloseHover || m_bMinimiseHover) {
        m_bCloseHover = m_bMinimiseHover = false;
        update(CloseRect().united(MinimiseRect()));
    }
    QDialog::leaveEvent(event);
}

void CTokenWardenDlg::mousePressEvent(QMouseEvent* event) {
    const QPoint point = event->position().toPoint();
    const bool inButtons = CloseRect().contains(point) || MinimiseRect().contains(point);
    // A press in the top 47 pixels outside both buttons: left starts a drag, right opens the
    // system menu; other buttons and presses fall through.
    if (point.y() >= 0 && point.y() < kCaptionHeight && !inButtons) {
        if (event->button() == Qt::LeftButton) {
            m_drag.Press(this, point);
            return;
        }
        if (event->button() == Qt::RightButton) {
            ShowSystemMenu(event->globalPosition().toPoint());
            return;
        }
    }
    QDialog::mousePressEvent(event);
}

void CTokenWardenDlg::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        // A release that ends a drag is not also taken as a button click.
        if (m_drag.Release()) return;
        const QPoint point = event->position().toPoint();
        if (CloseRect().contains(point) && (m_u4CaptionFlags & 1)) {
            // Close and minimise are queued, so they run after this mouse handler has returned.
            QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
            return;
        }
        if (MinimiseRect().contains(point)) {
            QMetaObject::invokeMethod(this, &QWidget::showMinimized, Qt::QueuedConnection);
            return;
        }
    }
    QDialog::mouseReleaseEvent(event);
}

void CTokenWardenDlg::keyPressEvent(QKeyEvent* event) {
    const int key = event->key();
    if (key == Qt::Key_F4 && (event->modifiers() & Qt::AltModifier)) {
        // Where the window system leaves Alt+F4 to the window.
        close();
        return;
    }
    if (key == Qt::Key_Space && (event->modifiers() & Qt::AltModifier)) {
        ShowSystemMenu(mapToGlobal(QPoint(0, kCaptionHeight)));
        return;
    }
    // Enter and Escape never close the main window.
    if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Escape) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

// Marks the step from minimised to not minimised so the next paint drops the minimise hover.
void CTokenWardenDlg::changeEvent(QEvent* event) {
    if (event->type() == QEvent::WindowStateChange) {
        const auto* change = static_cast<QWindowStateChangeEvent*>(event);
        if ((change->oldState() & Qt::WindowMinimized) && !(windowState() & Qt::WindowMinimized))
            m_bRestored = true;
    }
    QDialog::changeEvent(event);
}

void CTokenWardenDlg::ShowSystemMenu(const QPoint& globalPos) {
    QMenu menu(this);
    menu.addAction(QStringLiteral("Mi&nimize"), this, &QWidget::showMinimized);
    menu.addAction(QStringLiteral("&Close\tAlt+F4"), this, &QWidget::close);
    menu.addSeparator();
    // The about entry goes through OnSysCommand, the same path as the IDM_ABOUTBOX command.
    menu.addAction(QStringLiteral("&About TokenWarden..."), this,
                   [this] { OnSysCommand(IDM_ABOUTBOX); });
    menu.exec(globalPos);
}

void CTokenWardenDlg::OnSysCommand(UINT command) {
    if (command == IDM_ABOUTBOX) {
        CAboutDlg about(this);
        about.exec();
    }
}

// ---- the end

void CTokenWardenDlg::closeEvent(QCloseEvent* event) {
    OnClose();
    // When OnClose put the close off, m_bShutDown is still false and the event is ignored; the
    // queued close tries again later.
    if (m_bShutDown)
        event->accept();
    else
        event->ignore();  // put off until a device message has been handled
}

void CTokenWardenDlg::OnClose() {
    // A second call after shutdown does nothing, so the destructor's call after a close is
    // harmless.
    if (m_bShutDown) return;
    if (m_nDeviceMessageDepth > 0) {
        // A device thread waits for the message being handled: stopping it
        // from here would wait for ourselves. Close once the handler returns.
        QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
        return;
    }
    m_bShutDown = true;
    // Null when OnInitDialog never ran, for example a window destroyed without Create.
    if (m_monitor) {
        m_monitor->RequestQuit();
        // The threads may be waiting for a message of theirs to be handled.
        tw::WaitProcessingEvents([this] { return m_monitor->Finished(); }, -1);
        m_monitor->Join();
    }
    // Pages close what they have open and wait for their workers.
    ResetPages();
    // The handle is closed only after the threads are joined and the pages reset, then unpublished
    // with a new generation.
    if (m_monitor) m_monitor->CloseDevice();
    g_hDevice = 0;
    ++g_u4DevGeneration;
    // Cleared so the runtime is finalised at most once.
    if (m_bRuntimeStarted) {
        KaCommonFinal();
        m_bRuntimeStarted = false;
    }
    // Ends the modal loop with 0 only while the window is still visible.
    if (isVisible()) QDialog::done(0);
}
