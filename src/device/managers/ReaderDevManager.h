// The manager of any PC/SC reader holding a FIDO card: ISO 7816 SELECT of
// the FIDO applet, CTAP2 in NFCCTAP_MSG APDUs, and the maker's OTP applet.
//
// One source file per feature: ReaderDevManager.cpp (frame and applet
// selection), ReaderDevManagerInfo.cpp (device information); the other
// slots come in their own files beside these.
#pragma once
#include <atomic>
#include <cstdint>

#include "device/managers/DevManagerCommon.h"

class ReaderDevManager : public DevManagerCommon {
  public:
    ReaderDevManager() = default;

    uint8_t GetDevManagerType() override { return DEV_TYPE_READER; }

    uint32_t FidoGetDevInfo(DevRecord* h, DevInfoBlock* out) override;
    uint32_t KaFidoGetComplexPinStatus(DevRecord* h, uint8_t* statusOut) override;

    // SELECT of the FIDO applet (which != 0) or of the OTP applet (which 0),
    // sent once more after 50 ms when the first attempt fails.
    uint32_t SelectApplet(DevRecord* h, uint32_t which);

    // 1 while a device-information attempt runs.
    uint32_t busy() const { return m_u4Busy.load(); }

  protected:
    std::atomic<uint32_t> m_u4Busy{0};

  private:
    uint32_t ReadDevInfoOnce(DevRecord* h, DevInfoBlock* out);
};
