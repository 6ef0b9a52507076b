// The simulated key's HID back-end leaves no copy of a feature report in
// freed memory, as the rest of the device layer does not: every block this
// thread frees while a report goes out is looked at before the allocator
// gets it back. The program's own allocation functions stand in for the
// library's in this test program only.
#include <gtest/gtest.h>
#include <malloc.h>

#include <cstdlib>
#include <cstring>
#include <new>

#include "SimFixture.h"
#include "device/FeatureReply.h"
#include "device/hid/SimDevice.h"

namespace {

// Copies of the blocks freed by the watching thread, in a fixed arena: the
// watch allocates nothing.
constexpr size_t kArenaSize = 1 << 20;
unsigned char g_arena[kArenaSize];
size_t g_arenaUsed = 0;
size_t g_largeBlocks = 0;  // blocks that could hold a whole report
thread_local bool t_watching = false;

void LookAtFreedBlock(void* p) {
    if (!t_watching || p == nullptr) return;
    const size_t n = malloc_usable_size(p);
    if (n >= FEATURE_REPORT) ++g_largeBlocks;
    if (g_arenaUsed + n > kArenaSize) return;
    std::memcpy(g_arena + g_arenaUsed, p, n);
    g_arenaUsed += n;
}

bool ArenaHolds(const uint8_t* bytes, size_t n) {
    if (g_arenaUsed < n) return false;
    for (size_t at = 0; at + n <= g_arenaUsed; ++at)
        if (std::memcmp(g_arena + at, bytes, n) == 0) return true;
    return false;
}

}  // namespace

void* operator new(size_t n) {
    void* p = std::malloc(n != 0 ? n : 1);
    if (p == nullptr) throw std::bad_alloc();
    return p;
}
void operator delete(void* p) noexcept {
    LookAtFreedBlock(p);
    std::free(p);
}
void operator delete(void* p, size_t) noexcept {
    LookAtFreedBlock(p);
    std::free(p);
}

namespace {

using SimDeviceWipe = SimFixture;

TEST_F(SimDeviceWipe, AFeatureReportLeavesNoCopyInFreedMemory) {
    const std::string path = Plug("f", "feature21");
    std::unique_ptr<hid::IHidDevice> dev;
    ASSERT_EQ(hid::SimOpen(path.substr(path.find("sim:") + 4), &dev), 0u);
    // A command report whose data stand for a secret.
    const uint8_t secret[16] = {0x7F, 'w',  'i',  'p',  'e',  ' ',  'm',  'e',
                                0x7F, 0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD};
    uint8_t report[FEATURE_REPORT] = {0, FEATURE_MARK, 0x00, sizeof(secret)};
    std::memcpy(report + 4, secret, sizeof(secret));
    g_arenaUsed = g_largeBlocks = 0;
    t_watching = true;
    const uint32_t sent = dev->SetFeature(report, sizeof(report));
    t_watching = false;
    ASSERT_EQ(sent, 0u);
    EXPECT_GE(g_largeBlocks, 1u);  // the request's copy was freed and seen
    EXPECT_FALSE(ArenaHolds(secret, sizeof(secret)));
}

}  // namespace
