// The frame the three real managers share: each owns one driver, and
// opening, closing and the presence poll are the driver's own calls.
#pragma once
#include <memory>
#include <vector>

#include "device/Driver.h"
#include "device/managers/DevManagerBase.h"

class DevManagerCommon : public DevManagerBase {
  public:
    DevManagerCommon();

    uint32_t Connect(const char* path, DevRecord** recOut, uint32_t type) override;
    uint32_t Disconnect(DevRecord* h) override;
    uint32_t FidoHIDCheckState(DevRecord* h, uint32_t* presentOut) override;

    // For the transports that tests put in by hand.
    Driver* driver() { return m_driver.get(); }

  protected:
    // One exchange through the driver; *replyLen carries the capacity in and
    // the reply length out. An exchange that carries a secret names how
    // much of it the log may show.
    uint32_t Transmit(DevRecord* h, const uint8_t* cmd, uint32_t len, uint8_t* reply,
                      uint32_t* replyLen, const ExchangeLog& log = kLogWhole);
    // One APDU and its whole reply (data and status word) in *reply. secret:
    // the exchange carries a secret, so the log shows headers and lengths.
    uint32_t ExchangeApdu(DevRecord* h, const std::vector<uint8_t>& apdu,
                          std::vector<uint8_t>* reply, bool secret);
    // Caller-framed mode of a CTAPHID channel: on for whole frames with
    // their channel id, off for messages the channel wraps itself.
    void SetCallerFramed(DevRecord* h, bool on);

    std::unique_ptr<Driver> m_driver;
};
