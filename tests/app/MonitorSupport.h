// Watching the device threads from a test: a sink that records what they
// report, the real device API with every open and close counted (and opens or
// presence checks made to fail on demand), and a log that keeps its lines.
#pragma once
#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <vector>

#include "app/monitor/DeviceMonitor.h"
#include "runtime/KaLog.h"

class RecordingSink : public IDeviceMonitorSink {
  public:
    void OnDeviceArrived(const DeviceSnapshot& snapshot) override;
    void OnDeviceRemoved() override;
    void OnFidoAccessDenied() override;
    void OnSeveralDevices() override;

    std::vector<DeviceSnapshot> Arrivals();
    int removals() { return Locked(m_removals); }
    int denials() { return Locked(m_denials); }
    int warnings() { return Locked(m_warnings); }

  private:
    int Locked(const int& value) {
        std::lock_guard<std::mutex> guard(m_lock);
        return value;
    }
    std::mutex m_lock;
    std::vector<DeviceSnapshot> m_arrivals;
    int m_removals = 0;
    int m_denials = 0;
    int m_warnings = 0;
};

// The real device API, counted: the calls of the device threads, which take
// Table() when they start (a ScopedDeviceApi around the start).
class CountingApi {
  public:
    CountingApi();
    DeviceApiTable Table();

    // While the returned lock is held, the device threads wait at their next
    // call (one already running ends first): another host stack can then
    // talk to the key alone (a host that meets the program's replies on the
    // key fails, as it would on a real key), and a key pulled meanwhile is
    // not noticed until the lock is let go.
    std::unique_lock<std::shared_mutex> HoldDeviceThreads();

    int ConnectsOf(const std::string& path);
    // Disconnect calls per handle, and what each returned.
    std::map<uint32_t, std::vector<uint32_t>> Disconnects();
    // Opens of any path answer this code instead (0: really open).
    std::atomic<uint32_t> connectFailure{0};
    // The next n presence checks fail with a transport error.
    std::atomic<int> presenceFailures{0};

  private:
    std::mutex m_lock;
    std::map<std::string, int> m_connects;
    std::map<uint32_t, std::vector<uint32_t>> m_disconnects;
    DeviceApiTable m_real;
    std::shared_mutex m_hold;  // shared by each call, exclusive while held
};

// Keeps the log lines of the whole process while it is installed.
class CapturingLogger : public ILogger {
  public:
    CapturingLogger();
    ~CapturingLogger() override;
    KaResult Configure(const void*) override { return 0; }
    void Log(uint32_t level, const char* source, uint32_t line, const char* text) override;
    // Lines from `source` that contain `part`.
    int Count(const std::string& source, const std::string& part);

  private:
    std::mutex m_lock;
    std::vector<std::pair<std::string, std::string>> m_lines;
    ILogger* m_previous;
};
