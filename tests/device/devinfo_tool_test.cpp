// The devinfo tool, run as a person would, against a simulated key.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "DevApiSim.h"
#include "KeyLockHolder.h"
#include "device/Driver.h"

namespace {

// Runs the tool through the shell with stderr merged into stdout, so messages from either stream
// can be searched, and reads everything in 512-byte chunks until end of output. The status is what
// pclose returns, so 0 means the tool exited with 0. If popen fails, the result is empty and the
// status is left as it was, so callers preset it to -1 and a tool that never started reads as a
// failure.
std::string RunTool(const std::string& args, int* status) {
    std::string out;
    FILE* p = popen((std::string(TW_DEVINFO_TOOL) + " " + args + " 2>&1").c_str(), "r");
    if (p == nullptr) return out;
    char buf[512];
    size_t n;
    while ((n = fread(buf, 1, sizeof(buf), p)) > 0) out.append(buf, n);
    *status = pclose(p);
    return out;
}

using DevInfoTool = DevApiSimTest;

// Most expected lines end in a newline, so each value must finish its line. The label column is
// padded to a fixed width. The Device line is matched only up to its padding because its value is
// the path, which is checked separately.
TEST_F(DevInfoTool, ListsKeysAndPrintsTheFirstKeysBlock) {
    const std::string path = PlugWith("key1", "fido21",
                                      {"serial=TOOL-4242", "appearance=0x86010002",
                                       "firmware=3.1.4", "pinSet=1", "minPin=8", "complexPin=1"});
    int status = -1;
    std::string list = RunTool("list", &status);
    EXPECT_EQ(status, 0) << list;
    EXPECT_NE(list.find("CTAPHID key"), std::string::npos) << list;
    EXPECT_NE(list.find(path), std::string::npos) << list;

    std::string show = RunTool("show", &status);
    EXPECT_EQ(status, 0) << show;
    const char* lines[] = {
        "  Device                ",
        "  Connection            2 (CTAPHID)\n",
        "  Serial number         TOOL-4242\n",
        "  Firmware              3.1.4\n",
        "  Appearance            0x86010002\n",
        "  USB ids               0x3A5B 0x0010\n",
        "  PIN set               yes\n",
        "  FIDO 2.1              1 (listed)\n",
        "  Minimum PIN length    8\n",
        "  Complex PIN rules     on\n",
    };
    for (const char* line : lines) EXPECT_NE(show.find(line), std::string::npos) << line << show;
    EXPECT_NE(show.find(path), std::string::npos);
}

TEST_F(DevInfoTool, PrintsAFeatureReportKeyByPath) {
    const std::string path = PlugWith("key2", "feature21", {"serial=FR-1"});
    int status = -1;
    // The path is wrapped in single quotes because the argument string goes through the shell.
    std::string show = RunTool("show '" + path + "'", &status);
    EXPECT_EQ(status, 0) << show;
    EXPECT_NE(show.find("  Connection            1 (HID feature reports)\n"), std::string::npos)
        << show;
    EXPECT_NE(show.find("  Serial number         FR-1\n"), std::string::npos) << show;
    // A feature-report key gives no minimum PIN length, so the tool must say so rather than print
    // a number.
    EXPECT_NE(show.find("  Minimum PIN length    not reported by this kind of key\n"),
              std::string::npos)
        << show;
}

// With nothing attached, list still succeeds and says so. Show has nothing to print, so it must
// fail, and an unknown command must fail too.
TEST_F(DevInfoTool, SaysSoWhenNothingIsAttached) {
    int status = -1;
    std::string list = RunTool("list", &status);
    EXPECT_EQ(status, 0);
    EXPECT_NE(list.find("no key or reader found"), std::string::npos) << list;
    std::string show = RunTool("show", &status);
    EXPECT_NE(status, 0);
    EXPECT_NE(show.find("no key or reader found"), std::string::npos) << show;
    RunTool("frobnicate", &status);
    EXPECT_NE(status, 0);
}

// A key another program keeps busy: the tool waits a few seconds, then
// says which lock it could not take, the key's own (by its name and file),
// not the shared objects lock.
TEST_F(DevInfoTool, NamesTheKeysLockThatAnotherProcessHoldsAfterABoundedWait) {
    const std::string path = PlugWith("key3", "fido21", {"serial=HELD-1"});
    KeyLockHolder holder;
    // The holder keeps the key's lock for 30 seconds, far longer than the tool may wait.
    ASSERT_TRUE(holder.Hold(path, 30));
    int status = -1;
    const auto start = std::chrono::steady_clock::now();
    const std::string show = RunTool("show '" + path + "'", &status);
    const auto took = std::chrono::steady_clock::now() - start;
    // Coming back in under 15 seconds shows the tool gave up after its own bounded wait instead of
    // waiting for the holder to let go.
    EXPECT_LT(took, std::chrono::seconds(15));  // the holder keeps it for 30
    EXPECT_NE(status, 0) << show;
    EXPECT_NE(show.find("the key's lock " + Driver::LockName(path.c_str())), std::string::npos)
        << show;
    // The message must name the key's lock file, must not blame the shared objects lock, and must
    // not show the serial, because the key was never read.
    EXPECT_NE(show.find("/dev/shm/ka.mtx."), std::string::npos) << show;
    EXPECT_EQ(show.find("ka.objects.lock"), std::string::npos) << show;
    EXPECT_EQ(show.find("HELD-1"), std::string::npos) << show;
    EXPECT_TRUE(holder.LetGo());  // held throughout

    // Free again: the same call shows the key.
    const std::string again = RunTool("show '" + path + "'", &status);
    EXPECT_EQ(status, 0) << again;
    EXPECT_NE(again.find("HELD-1"), std::string::npos) << again;
}

}  // namespace
