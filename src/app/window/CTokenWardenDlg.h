// The program's one top-level window: a fixed 764 x 539 frameless skinned
// window with its own caption (close and minimise drawn from bitmaps), a
// side bar of page tiles and the page area that hosts the six pages. It owns
// the device threads and is the one owner of the device state: the threads'
// messages arrive here, and here the pages are told about a key's arrival and
// removal.
#pragma once
#include <QDialog>
#include <QPointer>
#include <memory>

#include "app/common/KeyTurn.h"
#include "device/KeyLockWait.h"
#include "platform/WinTypes.h"
#include "ui/WindowDrag.h"

class CButtonEx;
class CTOTPProcess;
class CXColorStatic;
class DeviceMonitor;
class FPProcess;
class FidoProcess;
class IDeviceMonitorSink;
class IDevicePause;
class OTPProcess;
class ProductInfo;
class SettingProcess;
struct DeviceSnapshot;
namespace tw {
class WindowMessage;
}

class CTokenWardenDlg : public QDialog {
    Q_OBJECT
  public:
    static constexpr UINT kTemplateId = 102;
    static constexpr int kClientWidth = 764;
    static constexpr int kClientHeight = 539;
    // A press this high in the client area drags the window.
    static constexpr int kCaptionHeight = 47;
    enum : int {
        kIdTileFido = 1003,
        kIdTileHotp = 1004,
        kIdTileFingerprint = 1005,
        kIdTileSettings = 1006,
        kIdStatus = 1007,
        kIdVersion = 1008,
        kIdTileProduct = 1009,
        kIdPageHost = 1010,
        kIdTileTotp = 1011,
        kIdHiddenTotp = 1107,
    };
    // Pages by index (g_nPageIndex).
    enum : int {
        kPageProduct = 1,
        kPageFido = 2,
        kPageHotp = 3,
        kPageFingerprint = 4,
        kPageSettings = 5,
        kPageTotp = 6,
    };
    // The system-menu command of the about box.
    static constexpr UINT IDM_ABOUTBOX = 0x10;

    explicit CTokenWardenDlg(QWidget* parent = nullptr);
    ~CTokenWardenDlg() override;

    // Initialises the window once (starting the device threads last).
    bool Create();
    // Initialises it and runs it modally until it is closed.
    int DoModal();

    // The shutdown of the close button, the system menu and Alt+F4: the
    // device threads are stopped and joined, the pages close their dialogs
    // and join their workers, the device is closed, the runtime stopped.
    void OnClose();
    void OnSysCommand(UINT command);
    bool IsShutDown() const { return m_bShutDown; }

    ProductInfo* Product() const { return m_pProduct; }
    FidoProcess* Fido() const { return m_pFido; }
    OTPProcess* Hotp() const { return m_pHotp; }
    FPProcess* Fingerprint() const { return m_pFingerprint; }
    SettingProcess* Settings() const { return m_pSettings; }
    CTOTPProcess* Totp() const { return m_pTotp; }
    QWidget* Page(int index) const;
    // The page shown (g_nPageIndex).
    int CurrentPage() const;
    // The device threads' pause (the settings page's; a test stands them
    // still while another host talks to the key). Null before Create.
    IDevicePause* DevicePause() const;

    // What the side bar shows, as the next paint draws it: the tile's own
    // bitmap, and the "shown or hovered" bitmap over it (0 when none).
    UINT TileBitmap(int tileId) const;
    UINT TileOverlay(int tileId) const;
    QRect TileRect(int tileId) const;
    QRect CloseRect() const;
    QRect MinimiseRect() const;
    QString StatusText() const;
    // The FIDO interface was refused and the notice has been shown.
    bool NoAdminShown() const { return m_bNoAdmin != 0; }

  protected:
    virtual bool OnInitDialog();

    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    // Escape never closes the window.
    void reject() override {}

  private:
    struct Tile;
    static const Tile* FindTile(int tileId);
    bool TileIsOn(const Tile& tile) const;
    bool TileReactsToHover(const Tile& tile) const;

    LRESULT OnMessage(tw::WindowMessage& message);
    // `snapshot`: the message's own copy, with DEVICE_STATE_CONNECTED.
    LRESULT OnDeviceState(WPARAM event, const DeviceSnapshot* snapshot);
    LRESULT OnDeviceRemoved();
    LRESULT OnShowAdminTips();
    LRESULT OnOneKeyWarning();

    void OnTileClicked(int tileId);
    void ShowPage(int index);
    // Every page drops what the key's removal (or the end) makes stale.
    void ResetPages();
    // Status text and a repaint of the side bar from the device state.
    void RefreshSideBar();
    void ShowSystemMenu(const QPoint& globalPos);

    ProductInfo* m_pProduct;
    FidoProcess* m_pFido;
    OTPProcess* m_pHotp;
    FPProcess* m_pFingerprint;
    SettingProcess* m_pSettings;
    CTOTPProcess* m_pTotp;
    QWidget* m_pageHost;
    CXColorStatic* m_stcStatus;
    CXColorStatic* m_stcVersion;
    CButtonEx* m_btnHiddenTotp;

    std::unique_ptr<IDeviceMonitorSink> m_sink;
    std::unique_ptr<DeviceMonitor> m_monitor;
    // The UI thread (the window's) waits for a key's lock only briefly.
    const ScopedKeyLockWait m_uiKeyLockWait{kUiKeyLockWaitMs};

    bool m_bCreated = false;
    bool m_bRuntimeStarted = false;
    bool m_bShutDown = false;
    // Depth of the device threads' sent messages being handled: a close
    // inside one is done after it, never while its sender waits.
    int m_nDeviceMessageDepth = 0;
    uint32_t m_u4CaptionFlags = 0xFFFF;  // bit 0: the close button is active
    bool m_bCloseHover = false;
    bool m_bMinimiseHover = false;
    bool m_bRestored = false;
    int m_bNoAdmin = 0;
    int m_nHoverTile = 0;
    WindowDrag m_drag;
};
