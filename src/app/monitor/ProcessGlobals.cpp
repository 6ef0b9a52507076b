#include "app/monitor/ProcessGlobals.h"

std::atomic<uint32_t> g_hDevice{0};
DevInfoBlock g_blkDevInfo{};
int g_nPageIndex = 1;
std::atomic<uint32_t> g_bSettingDevice{0};
std::atomic<uint32_t> g_bDevBusy{0};
std::atomic<uint32_t> g_bFpListStale{0};
uint32_t g_u4MinPinLen = 4;
uint32_t g_u4ComplexPinStatus = 0;
std::atomic<uint32_t> g_u4DevGeneration{0};

DevBusyGuard::DevBusyGuard() {
    uint32_t expected = 0;
    m_owned = g_bDevBusy.compare_exchange_strong(expected, 1);
}

DevBusyGuard::~DevBusyGuard() {
    if (m_owned) g_bDevBusy.store(0);
}
