// Page 1: the connected key's model name and picture, firmware version and
// serial number, with a button that copies the serial number; with no key,
// an invitation to insert one. Reads only the process's device information.
#pragma once
#include <QTimer>

#include "ui/MyCDialogEx.h"

class CButtonEx;
class CXColorStatic;

class ProductInfo : public MyCDialogEx {
    Q_OBJECT
  public:
    static constexpr UINT kTemplateId = 103;
    enum : int {
        kIdPicture = 1011,
        kIdModelName = 1012,
        kIdFirmware = 1013,
        kIdSerial = 1014,
        kIdInsertNotice = 1078,
        kIdCopy = 1089,
        kIdCopied = 1094,
    };
    // How long "Copied" stays after a copy.
    static constexpr int kCopiedMs = 1500;

    explicit ProductInfo(QWidget* parent);

    // On every device state change: texts and picture from the device information.
    void RefreshInfo();
    // Present or absent view, from whether a key is there.
    void UpdatePresence();
    // While no key is shown: a key was found that another program holds
    // (true), which is shown once it is free, or that is over (false).
    void ShowHeldElsewhere(bool held);

    bool IsPresent() const { return m_bPresent != 0; }
    // The picture the page draws (0 while no key is present).
    UINT PictureBitmap() const { return m_bPresent ? m_nPictureBitmap : 0; }
    // The serial number as the key gave it (bounded by its length field).
    QString SerialNumber() const;

  protected:
    bool OnInitDialog() override;
    void paintEvent(QPaintEvent* event) override;

  private:
    void OnCopySerial();
    void ShowFirmware();

    CXColorStatic* m_stcPicture;
    CXColorStatic* m_stcModelName;
    CXColorStatic* m_stcFirmware;
    CXColorStatic* m_stcSerial;
    CXColorStatic* m_stcInsertNotice;
    int m_bPresent = 0;
    CButtonEx* m_btnCopy;
    CButtonEx* m_btnCopied;
    UINT m_nPictureBitmap = 0;
    // One timer for every copy: a new copy restarts it.
    QTimer m_copiedTimer;
};
