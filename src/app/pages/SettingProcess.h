// Page 5: switches the key's OATH OTP (keyboard) interface and, on keys that
// offer it, its CCID smart-card interface. The switches show what the key
// reported when the page is shown by a page change (or the key's state
// changes); toggles stay as the user left them, a minimised and restored
// window included, until Save writes them, with the device threads
// standing still. FIDO is always left on, so the key never ends up with
// every interface off.
#pragma once
#include "app/common/OpenDialogs.h"
#include "ui/MyCDialogEx.h"

class CButtonEx;
class CXColorStatic;
class IDevicePause;

class SettingProcess : public MyCDialogEx {
    Q_OBJECT
  public:
    static constexpr UINT kTemplateId = 107;
    enum : int {
        kIdFidoBox = 1023,
        kIdFidoLabel = 1024,
        kIdOtpBox = 1025,
        kIdOtpLabel = 1026,
        kIdSave = 1027,
        kIdCcidLabel = 1028,
        kIdCcidBox = 1029,
        kIdNotice = 1118,
    };
    // How long Save waits for the device threads to stand still.
    static constexpr int kPauseTimeoutMs = 2000;

    explicit SettingProcess(QWidget* parent);

    // The device threads Save stands still (none: nothing to wait for).
    void SetDevicePause(IDevicePause* pause) { m_pPause = pause; }
    // The switches from the device information: when a page change shows
    // the page and when the key's state changes, never while the user is
    // toggling (a repaint, a restored window).
    void LoadStates();
    // The key went away: close the dialog that is open.
    void CloseOpenDialog() { m_openDialogs.CloseAll(); }
    OpenDialogs& Dialogs() { return m_openDialogs; }

    bool OtpOn() const { return m_u4OtpState != 0; }
    bool CcidOn() const { return m_u4CcidState != 0; }
    bool CcidOffered() const { return m_bCcidOffered; }

  protected:
    bool OnInitDialog() override;
    bool PreTranslateMessage(QKeyEvent* event, QWidget* target) override;
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;

  private:
    void OnOtpBox();
    void OnCcidBox();
    void OnFidoBox();
    void OnSave();
    // Asks the device threads to stand still and waits for them; false
    // when they did not within the time, or the key changed meanwhile.
    bool PauseDeviceThreads();
    void ResumeDeviceThreads();

    CButtonEx* m_btnSave;
    CXColorStatic* m_stcOtpBox;
    CXColorStatic* m_stcOtpLabel;
    CXColorStatic* m_stcFidoBox;
    CXColorStatic* m_stcFidoLabel;
    CXColorStatic* m_stcCcidBox;
    CXColorStatic* m_stcCcidLabel;
    CXColorStatic* m_stcNotice;
    uint32_t m_u4FidoState = 0;
    uint32_t m_u4OtpState = 0;
    uint32_t m_u4CcidState = 0;
    bool m_bCcidOffered = false;
    OpenDialogs m_openDialogs;
    IDevicePause* m_pPause = nullptr;
};
