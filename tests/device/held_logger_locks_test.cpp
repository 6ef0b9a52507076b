// Another local user holds the log's locks (the ring's and the file log's,
// which every start takes while it sets up its log): devinfo still shows
// the key and the program still opens its window and walks its pages. Each
// lock is waited for a bounded time, the records meanwhile are dropped, and
// that is said once. Each case runs in a private /dev/shm and /tmp.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <ostream>
#include <string>

#include "../unit/log/forked_process.h"
#include "PrivateSpace.h"
#include "ToolRun.h"
#include "runtime/KaSync.h"
#include "runtime/log/KaFileLogger.h"
#include "runtime/log/KaLogLock.h"
#include "runtime/log/KaShmLogger.h"

namespace {

// A UserLoop act: takes both of the log's locks and holds them until
// stopped.
void HoldLoggerLocks(const std::function<void()>& underWay) {
    KaHandle ring = nullptr, file = nullptr;
    if (KaCreateMutex(nullptr, KA_LOG_RING_MUTEX, nullptr, &ring) != KA_OK ||
        KaCreateMutex(nullptr, KA_FILE_LOG_MUTEX, nullptr, &file) != KA_OK ||
        KaWaitObject(ring, 0) != KA_OK || KaWaitObject(file, 0) != KA_OK)
        return;
    underWay();
    for (;;) pause();
}

struct Case {
    const char* name;
    const char* tool;
    std::vector<std::string> args;
    const char* shown;  // what the tool's output holds when it did its work
};

void PrintTo(const Case& c, std::ostream* out) {
    *out << c.name;
}

std::string RunCase(const Case& c) {
    if (!MakeOwnFolders()) return "the folders could not be made";
    UserLoop holder;
    if (!holder.Start(kOtherUser, HoldLoggerLocks)) return "the other user could not hold them";
    std::string said;
    const int status = RunToolAsOwnUser(c.tool, c.args, "HELD-0001", &said);
    holder.Stop();
    std::string problem;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        problem += std::string(c.name) + " did not do its work: " + Describe(status) + "\n";
    if (said.find(c.shown) == std::string::npos) problem += "it did not show the key\n";
    if (Occurrences(said, KA_LOG_LOCK_HELD_NOTICE) != 1)
        problem += "the held lock was not said once\n";
    if (!problem.empty()) problem += "said:\n" + said;
    return problem;
}

class HeldLoggerLocks : public ::testing::TestWithParam<Case> {
  protected:
    void SetUp() override {
        if (geteuid() != 0) GTEST_SKIP() << "switching users and mounting need root";
        ASSERT_GE(ToolDescriptor(GetParam().tool), 0) << GetParam().tool;
    }
};

TEST_P(HeldLoggerLocks, TheToolStartsAndDoesItsWork) {
    const std::string problem = InPrivateSpace([] { return RunCase(GetParam()); });
    if (problem == kNoPrivateSpace) GTEST_SKIP() << "no private /dev/shm and /tmp here";
    EXPECT_EQ(problem, "");
}

const Case kCases[] = {
    {"devinfo", TW_DEVINFO_TOOL, {"show"}, "Serial number         HELD-0001"},
    {"window",
     TW_TOUR_TOOL,
     {"/tmp/home/pictures", "20"},
     "wrote /tmp/home/pictures/1-product.png"},
};

INSTANTIATE_TEST_SUITE_P(Logger, HeldLoggerLocks, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
