// The transport dispatcher under every device manager: it creates and frees
// the device record, picks the channel for each call from the record's kind
// and runs every exchange under a lock named after the device, shared by
// every thread and process that uses the device.
#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "device/DevRecord.h"
#include "device/DevTypes.h"
#include "device/HidChannel.h"
#include "device/IChannel.h"
#include "runtime/KaSync.h"

class Driver {
  public:
    Driver();
    ~Driver();
    Driver(const Driver&) = delete;
    Driver& operator=(const Driver&) = delete;

    // type 1 or 2: a HID key; any other type: a PC/SC reader.
    uint32_t Connect(const char* path, DevRecord** out, uint32_t type);
    uint32_t Disconnect(DevRecord* rec);
    uint32_t CheckState(DevRecord* rec, uint32_t* present);
    // These four run beside a running exchange and take no lock.
    uint32_t SetOption(DevRecord* rec, const uint8_t* data, uint32_t len);
    uint32_t GetStatus(DevRecord* rec, uint8_t* out, uint32_t* outLen);
    // Around an operation that waits for the user: it starts from status 0
    // and without a cancel, and only it can be cancelled (HID only).
    void BeginUserWait(DevRecord* rec);
    void EndUserWait(DevRecord* rec);
    uint32_t SetCancel(DevRecord* rec, const uint8_t* data, uint32_t len);
    uint32_t CancelSend(DevRecord* rec, uint32_t arg);
    // The device lock is recursive: a manager may hold it across several
    // exchanges that belong together. Held by someone else, it is waited
    // for within the calling thread's bound (KeyLockWait.h):
    // DEV_ERR_KEY_LOCK_HELD when that ran out, DEV_ERR_STOPPED when the
    // thread's stop ended the wait.
    uint32_t Lock();
    uint32_t Unlock();
    uint32_t GetProtocol(DevRecord* rec);
    // log says how much of the command and the reply the log may show.
    uint32_t Transmit(DevRecord* rec, const uint8_t* cmd, uint32_t len, uint8_t* resp,
                      uint32_t* respLen, const ExchangeLog& log = kLogWhole);
    // The HID channel, for tests that tune it.
    HidChannel* hid() { return m_hid.get(); }

    // Joins the HID device paths and the PC/SC reader names into one
    // multi-string. *lenInOut carries the capacity in and the length out.
    static uint32_t EnumDevices(DevFilterTable filter, char* out, uint32_t* lenInOut,
                                uint32_t flags);
    // 0 when the id passes the filter, 1 when it is rejected.
    static uint32_t MatchFilter(const DevFilterTable& filter, uint32_t id);
    // The full name of a device's lock: the same for the same path in every
    // process.
    static std::string LockName(const char* path);

  private:
    IChannel* ChannelFor(const DevRecord& rec);

    std::unique_ptr<HidChannel> m_hid;
    std::unique_ptr<IChannel> m_ccid;
    KaHandle m_mutex = nullptr;
};

// Marks an operation that waits for the user for the length of a scope.
class UserWaitScope {
  public:
    UserWaitScope(Driver& driver, DevRecord* rec) : m_driver(driver), m_rec(rec) {
        m_driver.BeginUserWait(m_rec);
    }
    ~UserWaitScope() { m_driver.EndUserWait(m_rec); }
    UserWaitScope(const UserWaitScope&) = delete;
    UserWaitScope& operator=(const UserWaitScope&) = delete;

  private:
    Driver& m_driver;
    DevRecord* m_rec;
};
