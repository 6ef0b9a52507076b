// Another local user takes the name of the objects lock (/dev/shm/ka.objects.lock)
// before anyone else: a FIFO, a dangling link or a closed file of that user.
// devinfo, run by a user as a person would, still opens a simulated key: its
// objects are then locked in a folder only that user writes to, and it says
// so once. When the other user merely holds the lock, devinfo says why the
// key would not open instead of waiting for it. Each case runs in a private
// /dev/shm and /tmp.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ostream>
#include <string>

#include "../unit/log/forked_process.h"
#include "PrivateSpace.h"
#include "ToolRun.h"

namespace {

constexpr char kFallbackLock[] = "/tmp/home/.cache/tokenwarden/ka.objects.lock";
constexpr char kSaidFallback[] = "this user's processes lock shared objects in";

struct Case {
    const char* name;
    Squat squat;
};

void PrintTo(const Case& c, std::ostream* out) {
    *out << c.name;
}

// devinfo's wait status; what it printed goes to *said.
int DevinfoAsUser(std::string* said) {
    return RunToolAsOwnUser(TW_DEVINFO_TOOL, {"show"}, "SQUAT-0001", said);
}

std::string RunCase(const Case& c) {
    if (!MakeOwnFolders()) return "the folders could not be made";
    if (!AsUser(kOtherUser, [&] { return TakeName(c.squat, kObjectsLock); }))
        return "the other user could not take the name";
    std::string said;
    const int status = DevinfoAsUser(&said);
    std::string problem;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        problem += "devinfo did not show the key: " + Describe(status) + "\n";
    if (said.find("Serial number         SQUAT-0001") == std::string::npos)
        problem += "no serial number shown\n";
    if (Occurrences(said, kSaidFallback) != 1) problem += "the fallback was not said once\n";
    struct stat st {};
    if (lstat(kFallbackLock, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != kOwnUser ||
        (st.st_mode & 0777) != 0600)
        problem += "no lock file of the user's own in its cache folder\n";
    if (!problem.empty()) problem += "said:\n" + said;
    return problem;
}

class SquattedObjectsLock : public ::testing::TestWithParam<Case> {
  protected:
    void SetUp() override {
        if (geteuid() != 0) GTEST_SKIP() << "switching users and mounting need root";
        ASSERT_GE(ToolDescriptor(TW_DEVINFO_TOOL), 0) << TW_DEVINFO_TOOL;
    }
};

TEST_P(SquattedObjectsLock, DevinfoStillOpensTheUsersKey) {
    const std::string problem = InPrivateSpace([] { return RunCase(GetParam()); });
    if (problem == kNoPrivateSpace) GTEST_SKIP() << "no private /dev/shm and /tmp here";
    EXPECT_EQ(problem, "") << GetParam().name;
}

const Case kCases[] = {
    {"Fifo", Squat::Fifo},
    {"DanglingLink", Squat::DanglingLink},
    {"OtherUsersClosedFile", Squat::ClosedFile},
};

INSTANTIATE_TEST_SUITE_P(Names, SquattedObjectsLock, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) {
                             return std::string(info.param.name);
                         });

// The objects lock itself is fine, but the other user holds it: devinfo
// does not wait for it without end and says why the key would not open.
std::string RunWhileHeld() {
    if (!MakeOwnFolders()) return "the folders could not be made";
    UserLoop holder;
    if (!holder.Start(kOtherUser, HoldObjectsLock)) return "the other user could not hold the lock";
    std::string said;
    const int status = DevinfoAsUser(&said);
    holder.Stop();
    std::string problem;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 1)
        problem += "devinfo did not end with its failure: " + Describe(status) + "\n";
    if (Occurrences(said,
                    "result 0xE060000B (another process holds the shared objects lock "
                    "/dev/shm/ka.objects.lock)") != 1)
        problem += "devinfo did not say why\n";
    if (Occurrences(said, "until it lets go, keys and the log ring cannot be opened") != 1)
        problem += "the held lock was not said once\n";
    if (!problem.empty()) problem += "said:\n" + said;
    return problem;
}

TEST(HeldObjectsLock, DevinfoSaysWhyTheKeyWouldNotOpen) {
    if (geteuid() != 0) GTEST_SKIP() << "switching users and mounting need root";
    ASSERT_GE(ToolDescriptor(TW_DEVINFO_TOOL), 0) << TW_DEVINFO_TOOL;
    const std::string problem = InPrivateSpace(RunWhileHeld);
    if (problem == kNoPrivateSpace) GTEST_SKIP() << "no private /dev/shm and /tmp here";
    EXPECT_EQ(problem, "");
}

}  // namespace
