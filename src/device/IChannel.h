// A transport to one kind of device. Connect and Transmit may change the
// record; the other calls see it read-only, and SetOption, GetStatus,
// SetCancel and FidoCancleSend run beside a running exchange on another
// thread, so they never take the device lock.
#pragma once
#include <cstdint>

struct DevRecord;

class IChannel {
  public:
    virtual ~IChannel() = default;
    virtual uint32_t Connect(const char* path, DevRecord* rec, uint32_t type) = 0;
    virtual uint32_t Disconnect(DevRecord* rec) = 0;
    // *respLen carries the capacity of resp in and the reply length out.
    virtual uint32_t Transmit(DevRecord* rec, const uint8_t* cmd, uint32_t len, uint8_t* resp,
                              uint32_t* respLen) = 0;
    virtual uint32_t SetOption(const DevRecord& rec, const uint8_t* data, uint32_t len) = 0;
    virtual uint32_t GetStatus(const DevRecord& rec, uint8_t* out, uint32_t* outLen) = 0;
    virtual uint32_t SetCancel(const DevRecord& rec, const uint8_t* data, uint32_t len) = 0;
    virtual uint32_t FidoCancleSend(const DevRecord& rec, uint32_t arg) = 0;
    virtual uint32_t CheckState(const DevRecord& rec, uint32_t* present) = 0;
};
