// The two device threads of the main window, without any user interface:
// the list thread enumerates keys and readers, picks one path and hands it to
// the connect thread; the connect thread opens it, reads what the key says
// about itself and the PIN limits, announces the arrival with a copy of all
// of it, then watches the key until it goes away.
//
// The threads own no state of the pages. They hand over what they read by
// value through the sink, and keep to themselves only what they need: the
// pending path and the ignored paths (behind a mutex), the handle they opened
// and their flags (atomics). Sleeps end early when quitting, and so does a
// wait for a key's lock (another program may hold it for as long as it
// likes): the connect thread waits for it a while, says so and tries again.
// Nothing is detached or killed.
#pragma once
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "app/monitor/DeviceApiTable.h"
#include "app/monitor/DevicePause.h"
#include "app/monitor/IgnoredPaths.h"
#include "app/monitor/MonitorLog.h"
#include "device/DevInfoBlock.h"

// What the connect thread read from a key it opened.
struct DeviceSnapshot {
    uint32_t handle = 0;
    DevInfoBlock info{};
    uint32_t minPinLen = 4;         // the default when the key does not say
    uint32_t complexPinStatus = 0;  // rules off when the key does not say
    std::string path;
};

// Where the threads report. Each call comes from a device thread; the
// receiver copies what it needs and must not keep references.
class IDeviceMonitorSink {
  public:
    virtual ~IDeviceMonitorSink() = default;
    // Connect thread: a key was opened and read. The thread goes on when the
    // call returns.
    virtual void OnDeviceArrived(const DeviceSnapshot& snapshot) = 0;
    // Connect thread: the key went away. Its handle is closed after the call
    // returns, so the receiver stops using it first.
    virtual void OnDeviceRemoved() = 0;
    // Connect thread, once per monitor: the FIDO interface refused access.
    virtual void OnFidoAccessDenied() = 0;
    // List thread: more than one key of a kind is attached. Once until the
    // list changes.
    virtual void OnSeveralDevices() = 0;
    // Connect thread: the key found cannot be opened or read because
    // another program holds its lock (true; the thread tries again), or that
    // is over (false: it was opened, or nothing is to be opened now). Only
    // changes are told.
    virtual void OnKeyHeldElsewhere(bool /*held*/) {}
};

// Polling periods of the device threads, in milliseconds.
struct DevicePeriods {
    uint32_t listFound = 150;     // after a pass that found devices
    uint32_t listNone = 500;      // nothing attached
    uint32_t settingWait = 200;   // while the settings page writes the key
    uint32_t connectStart = 100;  // before the connect thread's first turn
    uint32_t connectIdle = 200;   // nothing pending (a hand-over ends it early)
    uint32_t presence = 350;      // between presence checks
    uint32_t accessDenied = 250;  // after a refused open
    uint32_t connectRetry = 150;  // after a failed open or read
    // The longest the connect thread waits for a key's lock that another
    // program holds, before it says so and tries again.
    uint32_t keyLockWait = 1000;
};

class DeviceMonitor : public IDevicePause {
  public:
    using Periods = DevicePeriods;
    // Failed presence checks in a row that count as absence.
    static constexpr int kPresenceFailures = 3;

    // The threads call the key through the device-API table in place now,
    // for as long as the monitor lives.
    explicit DeviceMonitor(IDeviceMonitorSink* sink, Periods periods = Periods());
    // Quits, joins, and closes a handle still held. An owner whose sink
    // blocks on its own thread must stop the threads first (RequestQuit, wait
    // for Finished() while answering the sink, Join).
    ~DeviceMonitor();
    DeviceMonitor(const DeviceMonitor&) = delete;
    DeviceMonitor& operator=(const DeviceMonitor&) = delete;

    void Start();
    // Sets the quit flag and wakes both threads from their sleeps.
    void RequestQuit();
    bool QuitRequested() const { return m_quit.load(); }
    // Both thread procedures have returned (or never started).
    bool Finished() const { return m_running.load() == 0; }
    void Join();
    // Closes the handle the connect thread opened, when it still holds one.
    // Exactly one close happens per open, whoever calls first. Call after
    // Join at shutdown.
    void CloseDevice();

    // The FIDO interface refused access: interface 0 is preferred from now on
    // and arrivals report FIDO off.
    bool NoAdmin() const { return m_noAdmin.load(); }
    size_t IgnoredCount() const { return m_ignored.Size(); }
    uint32_t HeldHandle() const { return m_handle.load(); }

    // The settings page's pause: each thread acknowledges once it stands still.
    void RequestPause() override;
    bool IsParked() const override;
    void ReleasePause() override;

  private:
    void ListThread();
    void ConnectThread();
    // One turn of the connect thread with a pending path.
    void ConnectOnce(const std::string& path);
    // Watches the connected key; false when quitting.
    bool WatchPresence(uint32_t handle);
    // Tells the sink whether the key is held elsewhere, when that changed.
    void TellHeldElsewhere(bool held);
    // Sleeps, ending early on quit and when a pause is asked for or lifted.
    // True when quitting.
    bool Sleep(uint32_t ms);
    // While a pause is asked for: acknowledges it for thread `self` and
    // sleeps, true. Otherwise withdraws the acknowledgement, false.
    bool HeldStill(uint32_t self);
    // The connect thread's idle sleep: also ends when a path is handed over.
    bool SleepUntilPending(uint32_t ms);

    std::string PendingPath() const;
    void SetPendingPath(const std::string& path);
    std::string ConnectedPath() const;

    IDeviceMonitorSink* m_sink;
    const std::shared_ptr<const DeviceApiTable> m_api;
    Periods m_periods;

    std::atomic<bool> m_quit{false};
    std::atomic<int> m_running{0};
    std::mutex m_sleepLock;
    std::condition_variable m_wake;
    uint32_t m_pauseChanges = 0;  // under m_sleepLock
    // Threads that acknowledged a pause (kListThread, kConnectThread).
    std::atomic<uint32_t> m_parked{0};
    static constexpr uint32_t kListThread = 1, kConnectThread = 2;

    mutable std::mutex m_pathLock;
    std::string m_pendingPath;    // handed from the list thread to the connect thread
    std::string m_connectedPath;  // while a key is connected
    IgnoredPaths m_ignored;

    std::atomic<uint32_t> m_handle{0};  // opened by the connect thread
    std::atomic<bool> m_noAdmin{false};
    std::atomic<bool> m_accessNoticeSent{false};

    // Connect thread only: the repeating failure lines of one path, and
    // whether the sink was last told that another program holds the key.
    std::string m_lastTriedPath;
    bool m_heldElsewhere = false;
    LogThrottle m_connectLog;
    LogThrottle m_readLog;

    std::thread m_listThread;
    std::thread m_connectThread;
};
