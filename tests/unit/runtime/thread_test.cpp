#include <gtest/gtest.h>

#include <atomic>
#include <chrono>

#include "runtime/KaSystem.h"
#include "runtime/KaThread.h"

namespace {

std::atomic<int> g_runs{0};

uint32_t Cooperative(void* context) {
    auto* quit = static_cast<std::atomic<bool>*>(context);
    while (!quit->load() && !KaThreadStopRequested()) KaSleep(5);
    g_runs.fetch_add(1);
    return 0;
}

uint32_t Stubborn(void* context) {
    auto* release = static_cast<std::atomic<bool>*>(context);
    while (!release->load()) KaSleep(5);
    g_runs.fetch_add(1);
    return 0;
}

}  // namespace

TEST(KaThread, StopsCooperativeThread) {
    std::atomic<bool> quit{false};
    KaThreadBlock* block = nullptr;
    ASSERT_EQ(KaThreadBegin(Cooperative, &quit, &block), KA_OK);
    int before = g_runs.load();
    EXPECT_EQ(KaThreadEnd(block), KA_OK);
    EXPECT_EQ(g_runs.load(), before + 1) << "the routine saw the stop request and ended";
}

TEST(KaThread, DetachesThreadThatIgnoresStopAfterBoundedWait) {
    // Context outlives the thread: it is static, as a detached thread needs.
    // A run before this one (a repeat in this process) released its thread
    // and saw it end.
    static std::atomic<bool> release{false};
    release = false;
    KaThreadBlock* block = nullptr;
    ASSERT_EQ(KaThreadBegin(Stubborn, &release, &block), KA_OK);
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(KaThreadEnd(block), KA_OK);
    auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_GE(waited, std::chrono::milliseconds(39 * 30)) << "the exit code is read 40 times";
    int before = g_runs.load();
    release = true;  // the detached thread ends by itself, untouched memory intact
    for (int i = 0; i < 200 && g_runs.load() == before; ++i) KaSleep(5);
    EXPECT_EQ(g_runs.load(), before + 1);
}

TEST(KaThread, RefusesBadArguments) {
    KaThreadBlock* block = nullptr;
    EXPECT_EQ(KaThreadBegin(nullptr, nullptr, &block), KA_E_INVALID_PARAM);
    EXPECT_EQ(KaThreadBegin(Cooperative, nullptr, nullptr), KA_E_INVALID_PARAM);
    EXPECT_EQ(KaThreadEnd(nullptr), KA_E_INVALID_PARAM);
}
