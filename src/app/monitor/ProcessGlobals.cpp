#include "app/monitor/ProcessGlobals.h"

#include <thread>

std::atomic<uint32_t> g_hDevice{0};
DevInfoBlock g_blkDevInfo{};
int g_nPageIndex = 1;
std::atomic<uint32_t> g_bSettingDevice{0};
std::atomic<uint32_t> g_bDevBusy{0};
std::atomic<uint32_t> g_bFpListStale{0};
uint32_t g_u4MinPinLen = 4;
uint32_t g_u4ComplexPinStatus = 0;
std::atomic<uint32_t> g_u4DevGeneration{0};

namespace {

// Who holds the busy flag: the thread that took it (none once handed over to
// a worker), and what for. Written by the holder while the flag is 1.
std::atomic<std::thread::id> g_busyHolder{};
std::atomic<uint32_t> g_busyReason{static_cast<uint32_t>(DevBusyReason::kCodeTouch)};

}  // namespace

DevBusyGuard::DevBusyGuard() {
    uint32_t expected = 0;
    m_owned = g_bDevBusy.compare_exchange_strong(expected, 1);
    if (!m_owned) return;
    g_busyReason.store(static_cast<uint32_t>(DevBusyReason::kCodeTouch));
    g_busyHolder.store(std::this_thread::get_id());
}

DevBusyGuard::~DevBusyGuard() {
    if (!m_owned) return;
    // Forgotten before the flag is free, so that the next holder's marks stay.
    g_busyHolder.store(std::thread::id());
    g_busyReason.store(static_cast<uint32_t>(DevBusyReason::kCodeTouch));
    g_bDevBusy.store(0);
}

DevBusyGuard DevBusyGuard::HandOver(DevBusyReason why) {
    if (m_owned) {
        g_busyReason.store(static_cast<uint32_t>(why));
        g_busyHolder.store(std::thread::id());
    }
    return std::move(*this);
}

DevBusyReason DevBusyHeldFor() {
    return static_cast<DevBusyReason>(g_busyReason.load());
}

bool DevBusyHeldByThisThread() {
    return g_bDevBusy.load() != 0 && g_busyHolder.load() == std::this_thread::get_id();
}
