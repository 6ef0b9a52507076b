// Standing the device threads still while the settings page rewrites the
// key's interfaces: the key may drop off the bus and come back meanwhile, and
// no thread should enumerate or poll it then. The page raises the request,
// waits until every device thread has acknowledged that it is parked (while
// answering events, for a bounded time), writes, and lowers the request.
#pragma once

class IDevicePause {
  public:
    virtual ~IDevicePause() = default;
    // Raises g_bSettingDevice and wakes the threads from their sleeps, so
    // that each parks and acknowledges at once.
    virtual void RequestPause() = 0;
    // Every device thread that runs has acknowledged that it is parked (true
    // when none runs).
    virtual bool IsParked() const = 0;
    // Lowers g_bSettingDevice; the threads go on.
    virtual void ReleasePause() = 0;
};
