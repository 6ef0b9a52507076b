/*
 * Test doubles for the device threads. RecordingSink logs each callback under one mutex and gives
 * out copies. CountingApi wraps the real device table: it counts opens per path and disconnect
 * results per handle, can fail opens or presence checks on demand, and makes each wrapped call
 * hold `m_hold` shared, so HoldDeviceThreads' exclusive lock stalls the threads. CapturingLogger
 * installs itself as the process logger and puts the previous one back when destroyed.
 */
#include "MonitorSupport.h"

#include "runtime/KaWinError.h"

void RecordingSink::OnDeviceArrived(const DeviceSnapshot& snapshot) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_arrivals.push_back(snapshot);
}

void RecordingSink::OnDeviceRemoved() {
    std::lock_guard<std::mutex> guard(m_lock);
    ++m_removals;
}

void RecordingSink::OnFidoAccessDenied() {
    std::lock_guard<std::mutex> guard(m_lock);
    ++m_denials;
}

void RecordingSink::OnSeveralDevices() {
    std::lock_guard<std::mutex> guard(m_lock);
    ++m_warnings;
}

// Returns a copy taken under the lock, so the caller can read it while device threads keep
// appending.
std::vector<DeviceSnapshot> RecordingSink::Arrivals() {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_arrivals;
}

CountingApi::CountingApi() : m_real(DeviceApiTable::Real()) {}

namespace {

// Makes `call` take `hold` shared for its length.
template <typename F>
void Held(F& call, std::shared_mutex* hold) {
    // The old function is copied first: the new lambda wraps the copy, so it does not call itself
    // when it replaces `call`.
    auto inner = call;
    call = [inner, hold](auto... args) {
        std::shared_lock<std::shared_mutex> held(*hold);
        return inner(args...);
    };
}

}  // namespace

// Each wrapper captures `this`, so the CountingApi must outlive every thread using the table. Held
// is applied last, which makes the shared lock the outermost step of every wrapped call.
DeviceApiTable CountingApi::Table() {
    DeviceApiTable api = m_real;
    api.FidoHIDConnect = [this](const char* path, uint32_t* handle) -> uint32_t {
        {
            std::lock_guard<std::mutex> guard(m_lock);
            ++m_connects[path];
        }
        // The open was already counted, so failed opens appear in ConnectsOf too. A nonzero code
        // skips the real API.
        if (uint32_t failure = connectFailure.load()) return failure;
        return m_real.FidoHIDConnect(path, handle);
    };
    api.FidoHIDDisConnect = [this](uint32_t handle) -> uint32_t {
        const uint32_t result = m_real.FidoHIDDisConnect(handle);
        std::lock_guard<std::mutex> guard(m_lock);
        m_disconnects[handle].push_back(result);
        return result;
    };
    api.FidoHIDCheckState = [this](uint32_t handle, uint32_t* present) -> uint32_t {
        int left = presenceFailures.load();
        // On failure compare_exchange_weak reloads `left`. The loop ends either at zero or after
        // this call took one failure. With presenceFailures at 2, the first two calls fail and the
        // third reaches the real check.
        while (left > 0 && !presenceFailures.compare_exchange_weak(left, left - 1)) {
        }
        if (left > 0) return KA_ERROR_GEN_FAILURE;
        return m_real.FidoHIDCheckState(handle, present);
    };
    Held(api.EnumDevices, &m_hold);
    Held(api.IsSupportedReaderCard, &m_hold);
    Held(api.FidoHIDConnect, &m_hold);
    Held(api.FidoHIDDisConnect, &m_hold);
    Held(api.FidoGetDevInfo, &m_hold);
    Held(api.FidoGetMinPinLen, &m_hold);
    Held(api.KaFidoGetComplexPinStatus, &m_hold);
    Held(api.FidoHIDCheckState, &m_hold);
    return api;
}

std::unique_lock<std::shared_mutex> CountingApi::HoldDeviceThreads() {
    // Blocks until calls already running release their shared locks.
    return std::unique_lock<std::shared_mutex>(m_hold);
}

int CountingApi::ConnectsOf(const std::string& path) {
    std::lock_guard<std::mutex> guard(m_lock);
    auto it = m_connects.find(path);
    // find, not operator[], so asking about an unknown path adds no entry and gives 0.
    return it == m_connects.end() ? 0 : it->second;
}

std::map<uint32_t, std::vector<uint32_t>> CountingApi::Disconnects() {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_disconnects;
}

// KaLogInstall's return value is kept and reinstalled by the destructor, so nested loggers must be
// destroyed in reverse order.
CapturingLogger::CapturingLogger() : m_previous(KaLogInstall(this)) {}

CapturingLogger::~CapturingLogger() {
    KaLogInstall(m_previous);
}

void CapturingLogger::Log(uint32_t, const char* source, uint32_t, const char* text) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_lines.emplace_back(source, text);
}

// The source must match exactly; `part` only needs to appear somewhere in the text.
int CapturingLogger::Count(const std::string& source, const std::string& part) {
    std::lock_guard<std::mutex> guard(m_lock);
    int n = 0;
    for (const auto& [src, text] : m_lines)
        if (src == source && text.find(part) != std::string::npos) ++n;
    return n;
}
