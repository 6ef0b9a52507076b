// The devinfo tool, run as a person would, against a simulated key.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "DevApiSim.h"

namespace {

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
    std::string show = RunTool("show '" + path + "'", &status);
    EXPECT_EQ(status, 0) << show;
    EXPECT_NE(show.find("  Connection            1 (HID feature reports)\n"), std::string::npos)
        << show;
    EXPECT_NE(show.find("  Serial number         FR-1\n"), std::string::npos) << show;
    EXPECT_NE(show.find("  Minimum PIN length    not reported by this kind of key\n"),
              std::string::npos)
        << show;
}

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

}  // namespace
