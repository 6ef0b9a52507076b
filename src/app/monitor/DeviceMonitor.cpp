/*
 * Runs the two device threads. The list thread enumerates with the maker filter, classifies the
 * paths, chooses one and publishes it as the pending path. The connect thread opens that path,
 * reads the info and PIN limits, reports the arrival through the sink, then polls presence until
 * the key leaves. The paths are shared under m_pathLock, and the handle and flags are atomics.
 * Every sleep waits on one condition variable under m_sleepLock and ends early on quit or a pause
 * change; the connect thread's idle wait also ends on a new pending path.
 */
#include "app/monitor/DeviceMonitor.h"

#include <cstring>
#include <vector>

#include "app/monitor/DeviceList.h"
#include "app/monitor/MonitorLog.h"
#include "app/monitor/ProcessGlobals.h"
#include "device/DevPath.h"
#include "device/DevTypes.h"
#include "device/KeyLockWait.h"
#include "runtime/KaWinError.h"

namespace {

// Room for the enumeration's multi-string.
constexpr uint32_t kEnumBufferSize = 8320;

// Whether `path` is one of the NUL-separated names of the list.
bool Listed(const std::vector<char>& list, uint32_t length, const char* path) {
    uint32_t pos = 0;
    while (pos < length) {
        const char* name = list.data() + pos;
        // Bounded by the remaining length, and empty names never match.
        const size_t len = strnlen(name, length - pos);
        if (len != 0 && std::strcmp(name, path) == 0) return true;
        pos += static_cast<uint32_t>(len) + 1;
    }
    return false;
}

// A path whose refusal means "the FIDO interface cannot be opened".
bool IsFidoInterface(const std::string& path) {
    const uint32_t kind = ClassifyDevicePath(path.c_str());
    // Only a path with both the HID and CTAPHID bits switches the monitor to noAdmin when refused.
    return (kind & DEV_KIND_BIT_HID) != 0 && (kind & DEV_KIND_BIT_CTAPHID) != 0;
}

}  // namespace

DeviceMonitor::DeviceMonitor(IDeviceMonitorSink* sink, Periods periods)
    : m_sink(sink), m_api(CurrentDeviceApi()), m_periods(periods) {}

// Quit wakes the sleeps, the join waits for both threads, and only then is a held handle closed,
// so no thread still uses it.
DeviceMonitor::~DeviceMonitor() {
    RequestQuit();
    Join();
    CloseDevice();
}

void DeviceMonitor::Start() {
    if (m_listThread.joinable() || m_connectThread.joinable()) return;
    m_quit = false;
    // Set before the threads exist; each lambda decrements it when its procedure returns, so
    // Finished() turns true after both end.
    m_running = 2;
    // A quit ends the threads' waits for a key's lock at once.
    m_listThread = std::thread([this] {
        const ScopedKeyLockStop stop(&m_quit);
        ListThread();
        --m_running;
    });
    m_connectThread = std::thread([this] {
        const ScopedKeyLockStop stop(&m_quit);
        const ScopedKeyLockWait bound(m_periods.keyLockWait);
        ConnectThread();
        --m_running;
    });
}

void DeviceMonitor::RequestQuit() {
    {
        std::lock_guard<std::mutex> guard(m_sleepLock);
        // Set under m_sleepLock so that a thread between its predicate check and its wait cannot
        // miss the notify.
        m_quit = true;
    }
    m_wake.notify_all();
}

void DeviceMonitor::Join() {
    if (m_listThread.joinable()) m_listThread.join();
    if (m_connectThread.joinable()) m_connectThread.join();
}

void DeviceMonitor::CloseDevice() {
    // exchange gives one close per open even if the connect thread and the owner race; 0 means
    // nothing to close.
    const uint32_t handle = m_handle.exchange(0);
    if (handle != 0) m_api->FidoHIDDisConnect(handle);
}

bool DeviceMonitor::Sleep(uint32_t ms) {
    std::unique_lock<std::mutex> lock(m_sleepLock);
    // The snapshot of the pause counter lets any RequestPause or ReleasePause during the wait end
    // it early.
    const uint32_t changes = m_pauseChanges;
    m_wake.wait_for(lock, std::chrono::milliseconds(ms),
                    [&] { return m_quit.load() || m_pauseChanges != changes; });
    return m_quit.load();
}

void DeviceMonitor::RequestPause() {
    {
        std::lock_guard<std::mutex> guard(m_sleepLock);
        g_bSettingDevice = 1;
        ++m_pauseChanges;
    }
    m_wake.notify_all();
}

void DeviceMonitor::ReleasePause() {
    {
        std::lock_guard<std::mutex> guard(m_sleepLock);
        g_bSettingDevice = 0;
        ++m_pauseChanges;
    }
    m_wake.notify_all();
}

bool DeviceMonitor::IsParked() const {
    // Quit or finished threads count as parked, so the settings page never waits on threads that
    // cannot acknowledge.
    return m_quit || Finished() || m_parked.load() == (kListThread | kConnectThread);
}

bool DeviceMonitor::HeldStill(uint32_t self) {
    if (!g_bSettingDevice) {
        // The bit is cleared only while no pause is raised; a pause arriving between the two reads
        // makes the thread park again.
        m_parked.fetch_and(~self);
        // A pause asked for before the withdrawal may have counted this
        // thread as parked: look again after it.
        if (!g_bSettingDevice) return false;
    }
    m_parked.fetch_or(self);
    Sleep(m_periods.settingWait);
    return true;
}

std::string DeviceMonitor::PendingPath() const {
    std::lock_guard<std::mutex> guard(m_pathLock);
    return m_pendingPath;
}

void DeviceMonitor::SetPendingPath(const std::string& path) {
    {
        std::lock_guard<std::mutex> guard(m_pathLock);
        // The list thread repeats its choice every pass; an unchanged path returns here and wakes
        // nobody.
        if (m_pendingPath == path) return;
        m_pendingPath = path;
    }
    if (path.empty()) return;
    // A connect thread waiting for work starts at once, not after its sleep.
    { std::lock_guard<std::mutex> guard(m_sleepLock); }
    m_wake.notify_all();
}

bool DeviceMonitor::SleepUntilPending(uint32_t ms) {
    std::unique_lock<std::mutex> lock(m_sleepLock);
    const uint32_t changes = m_pauseChanges;
    m_wake.wait_for(lock, std::chrono::milliseconds(ms), [&] {
        // PendingPath takes m_pathLock inside m_sleepLock; SetPendingPath releases m_pathLock
        // before taking m_sleepLock, so the two locks are never nested the other way.
        return m_quit.load() || !PendingPath().empty() || m_pauseChanges != changes;
    });
    return m_quit.load();
}

std::string DeviceMonitor::ConnectedPath() const {
    std::lock_guard<std::mutex> guard(m_pathLock);
    return m_connectedPath;
}

void DeviceMonitor::ListThread() {
    const DevFilterTable filter = BuildDeviceFilter();
    std::vector<char> list(kEnumBufferSize);
    DeviceListTable table;
    uint32_t counter = 0;
    bool warned = false;
    uint32_t lastLength = 0;
    LogThrottle ignoreLog;
    while (!m_quit) {
        // Neither enumerating nor probing while the settings page writes.
        if (HeldStill(kListThread)) continue;
        uint32_t length = kEnumBufferSize;
        const uint32_t result = m_api->EnumDevices(filter, list.data(), &length);
        // A failed call, or a length outside 2 to the buffer size, counts as nothing attached.
        if (result != 0 || length < 2 || length > kEnumBufferSize) {
            // Nothing attached: nothing to connect and nothing left to ignore.
            SetPendingPath(std::string());
            m_ignored.Clear();
            if (Sleep(m_periods.listNone)) break;
            continue;
        }
        // A change of byte length is taken as a changed list and re-arms the several-devices
        // warning.
        if (length != lastLength) {
            warned = false;
            lastLength = length;
        }
        // A refusing path that left the list is forgotten.
        m_ignored.KeepOnly([&](const char* path) { return Listed(list, length, path); });

        DeviceListContext context;
        // Read once per pass, so a refusal met by the connect thread applies from the next pass.
        context.noAdmin = m_noAdmin;
        context.connectedPath = ConnectedPath();
        context.isSupportedCard = [this](const char* name) {
            uint32_t supported = 0;
            return m_api->IsSupportedReaderCard(name, &supported) == 0 && supported == 1;
        };
        ParseDeviceList(context, list.data(), length, &table);
        if (table.count == 0) {
            if (Sleep(m_periods.listNone)) break;
            continue;
        }
        RotateReaderList(&table, counter);
        // With 3 readers counter runs 0, 1, 2, 0, giving rotations 0, 1, 2. With no readers the
        // count is 0 and counter resets every pass.
        if (++counter >= static_cast<uint32_t>(CountDevicesOfType(table, DEVLIST_READER)))
            counter = 0;

        auto isIgnored = [&](const char* path) {
            if (!m_ignored.Contains(path)) return false;
            // Throttled, because an ignored path is met on every pass.
            if (ignoreLog.Tick())
                TW_DLG_LOG(LOG_LEVEL_ERROR, "Find ignore device, passed[%s]", path);
            return true;
        };
        int chosen = -1;
        // Kinds are tried in preference order, so a preferred HID path beats any reader.
        for (uint32_t type = DEVLIST_PREFERRED_HID; type <= DEVLIST_READER && chosen < 0; ++type)
            chosen = FindNotIgnoredDevice(table, type, isIgnored);

        if (!warned) {
            for (uint32_t type = DEVLIST_PREFERRED_HID; type <= DEVLIST_READER; ++type) {
                // Only several paths of one kind warn; one HID path plus one reader does not.
                if (CountDevicesOfType(table, type) > 1) {
                    m_sink->OnSeveralDevices();
                    warned = true;
                    break;
                }
            }
        }
        // While a handle is open no path is published, so the connect thread keeps the key it
        // watches.
        if (chosen >= 0 && m_handle == 0) {
            const std::string path = table.entries[chosen].path;
            if (path != PendingPath())
                TW_DLG_LOG(LOG_LEVEL_TRACE, "CreateListProcess find a new device[%s]",
                           path.c_str());
            SetPendingPath(path);
        }
        if (Sleep(m_periods.listFound)) break;
    }
}

void DeviceMonitor::ConnectThread() {
    if (Sleep(m_periods.connectStart)) return;
    while (!m_quit) {
        if (HeldStill(kConnectThread)) continue;
        const std::string path = PendingPath();
        if (path.empty()) {
            // Also withdraws a held-elsewhere report once the key is gone.
            TellHeldElsewhere(false);  // nothing to open, held or not
            if (SleepUntilPending(m_periods.connectIdle)) return;
            continue;
        }
        ConnectOnce(path);
    }
}

void DeviceMonitor::TellHeldElsewhere(bool held) {
    if (held == m_heldElsewhere) return;
    m_heldElsewhere = held;
    m_sink->OnKeyHeldElsewhere(held);
}

void DeviceMonitor::ConnectOnce(const std::string& path) {
    // The throttles restart only on a new path, so repeated failures on one path add up in one
    // counter.
    if (path != m_lastTriedPath) {
        m_connectLog.Restart();
        m_readLog.Restart();
        m_lastTriedPath = path;
    }
    uint32_t handle = 0;
    uint32_t result = m_api->FidoHIDConnect(path.c_str(), &handle);
    if (result == DEV_ERR_STOPPED) return;  // quitting
    // Another program holds the key: said, and tried again below.
    if (result == DEV_ERR_KEY_LOCK_HELD) TellHeldElsewhere(true);
    if (result == KA_ERROR_ACCESS_DENIED) {
        TW_DLG_LOG(LOG_LEVEL_ERROR, "No permission,add to ignore list, DevName=%s", path.c_str());
        // The path stays ignored until it leaves the list, nothing is attached or a key is
        // removed.
        m_ignored.Add(path);
        {
            std::lock_guard<std::mutex> guard(m_pathLock);
            // Cleared only if unchanged, since the list thread may already have handed over
            // another path.
            if (m_pendingPath == path) m_pendingPath.clear();
        }
        if (IsFidoInterface(path)) {
            // From now on the other interface is preferred and FIDO is off.
            m_noAdmin = true;
            if (!m_accessNoticeSent.exchange(true)) m_sink->OnFidoAccessDenied();
        }
        Sleep(m_periods.accessDenied);
        return;
    }
    if (result != 0) {
        if (m_connectLog.Tick())
            TW_DLG_LOG(LOG_LEVEL_FAILURE, "FidoHIDConnect error: %08X, DevName=%s (%u times)",
                       result, path.c_str(), m_connectLog.count());
        Sleep(m_periods.connectRetry);
        return;
    }
    m_connectLog.Restart();
    // Held from here on, so that a shutdown closes it whatever step it is in.
    m_handle = handle;

    DeviceSnapshot snapshot;
    snapshot.handle = handle;
    snapshot.path = path;
    result = m_api->FidoGetDevInfo(handle, &snapshot.info);
    if (result == DEV_ERR_STOPPED) return;  // quitting: the owner closes the handle
    if (result == DEV_ERR_KEY_LOCK_HELD) TellHeldElsewhere(true);
    if (result != 0) {
        if (m_readLog.Tick())
            TW_DLG_LOG(LOG_LEVEL_FAILURE, "FidoGetDevInfo error: %08X (%u times)", result,
                       m_readLog.count());
        // The handle is closed so the next turn reopens from scratch.
        CloseDevice();
        Sleep(m_periods.connectRetry);
        return;
    }
    m_readLog.Restart();
    if (m_noAdmin) snapshot.info.m_u1FidoEnabled = 0;
    // The limits of this key, or the defaults: never the previous key's. A
    // key another program took meanwhile is read again whole once it is
    // free, never shown with limits it did not give.
    uint32_t minLen = 0;
    const uint32_t minResult = m_api->FidoGetMinPinLen(handle, &minLen);
    // A zero length counts as unsaid, so the default of 4 stays.
    if (minResult == 0 && minLen != 0)
        snapshot.minPinLen = minLen;
    else
        TW_DLG_LOG(LOG_LEVEL_FAILURE, "FidoGetMinPinLen call failed");
    uint8_t complex = 0;
    const uint32_t complexResult = m_api->KaFidoGetComplexPinStatus(handle, &complex);
    if (complexResult == 0)
        snapshot.complexPinStatus = complex;
    else
        TW_DLG_LOG(LOG_LEVEL_FAILURE, "KaFidoGetComplexPinStatus call failed");
    // Other limit failures still announce with defaults; only a held lock discards the whole read
    // and retries.
    if (minResult == DEV_ERR_KEY_LOCK_HELD || complexResult == DEV_ERR_KEY_LOCK_HELD) {
        TellHeldElsewhere(true);
        CloseDevice();
        Sleep(m_periods.connectRetry);
        return;
    }

    // Quitting after the reads announces nothing and leaves the handle to the owner's CloseDevice.
    if (m_quit) return;
    TellHeldElsewhere(false);
    {
        std::lock_guard<std::mutex> guard(m_pathLock);
        // Published before the arrival, so the list thread passes this path as connected without
        // probing it.
        m_connectedPath = path;
    }
    m_sink->OnDeviceArrived(snapshot);

    if (!WatchPresence(handle)) return;  // quitting: the owner closes the handle

    TW_DLG_LOG(LOG_LEVEL_ERROR, "FidoHIDCheckState return 0");
    // The sink hears of the removal before the handle closes. The ignored set and both paths are
    // then cleared, so the next key starts fresh.
    m_sink->OnDeviceRemoved();
    CloseDevice();
    m_ignored.Clear();
    std::lock_guard<std::mutex> guard(m_pathLock);
    m_connectedPath.clear();
    m_pendingPath.clear();
}

bool DeviceMonitor::WatchPresence(uint32_t handle) {
    // Failures must be in a row: fail, fail, ok, fail counts 1, and kPresenceFailures in a row
    // count as absence.
    int failures = 0;
    while (!m_quit) {
        // A pause is honoured while watching as well, with the handle left open.
        if (HeldStill(kConnectThread)) continue;
        uint32_t present = 0;
        const uint32_t result = m_api->FidoHIDCheckState(handle, &present);
        if (result != 0) {
            TW_DLG_LOG(LOG_LEVEL_ERROR, "FidoHIDCheckState error: %08X", result);
            if (++failures >= kPresenceFailures) return true;
        } else {
            failures = 0;
            if (present == 0) return true;
        }
        if (Sleep(m_periods.presence)) return false;
    }
    return false;
}
