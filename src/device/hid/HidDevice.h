// The HID access layer: enumerate HID interfaces, open one by its path,
// write and read reports, set and get feature reports, ask whether it is
// still attached. Two back-ends stand behind it: Linux hidraw nodes and
// simulated keys on Unix sockets.
//
// Every call returns 0 or a system error code in the Windows numbering
// (KaWinError.h): 5 access denied, 1167 device gone, 1460 time-out,
// 31 general failure.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace hid {

// Report id byte + 64 bytes, as the keys use them.
constexpr size_t kReportLength = 65;

struct HidDeviceInfo {
    std::string path;
    uint16_t vid = 0;
    uint16_t pid = 0;
    uint8_t iface = 0;
};

class IHidDevice {
  public:
    virtual ~IHidDevice() = default;
    // report[0] is the report id (0 for keys without numbered reports).
    virtual uint32_t Write(const uint8_t* report, size_t len) = 0;
    // One input report with its report id in front (0 is put back for keys
    // without numbered reports). timeoutMs < 0 waits for ever. A time-out
    // gives 1460 with *got = 0.
    virtual uint32_t Read(uint8_t* buf, size_t cap, int timeoutMs, size_t* got) = 0;
    // Reads and drops, without waiting, every input report queued on this
    // handle (at most `limit`): every open handle receives every report of
    // the key, so while this one is idle the reports of another program's
    // exchanges pile up here, and none of them answers a request not yet
    // sent. *dropped counts them. 0, or the error of a read (the device gone).
    virtual uint32_t DropQueued(size_t limit, size_t* dropped) = 0;
    // report[0] is the report id; len counts it.
    virtual uint32_t SetFeature(const uint8_t* report, size_t len) = 0;
    // report[0] carries the report id in; *got counts the id byte.
    virtual uint32_t GetFeature(uint8_t* report, size_t len, size_t* got) = 0;
    // A live check: false once the device is unplugged (also after a replug,
    // which is another device).
    virtual bool IsPresent() = 0;
    // Report lengths with the report id byte, as the HID class reports them.
    virtual uint32_t InputReportLength() const = 0;
    virtual uint32_t OutputReportLength() const = 0;
};

// Every HID interface of both back-ends (hidraw, then simulated keys).
uint32_t HidEnumerate(std::vector<HidDeviceInfo>* out);
// Opens a path from HidEnumerate (or built with HidBuildPath).
uint32_t HidOpen(const char* path, std::unique_ptr<IHidDevice>* out);

// The HID layer's own errno mapping: a hidraw node whose device went away
// answers EIO or ENODEV, both "device not connected".
uint32_t HidErrnoToWin32(int err);

// Waits until fd has data (timeoutMs < 0: for ever). 0 when readable, with the
// poll events in *revents; KA_ERROR_TIMEOUT; or the mapped system error.
uint32_t HidWaitReadable(int fd, int timeoutMs, short* revents);

}  // namespace hid
