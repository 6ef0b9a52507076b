// Where the single-instance lock lives, and that another local user cannot
// take its name first. Each case runs in a forked process with a private /tmp
// and /dev/shm (a mount namespace of its own), so the names it plants there
// touch no other process; the other user is a forked process that switches
// uid.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <ostream>
#include <string>

#include "PrivateSpace.h"
#include "app/window/SingleInstance.h"

namespace {

constexpr char kLockName[] = "KaFidoToolS2FGaWRvVG9vbADs.lock";
constexpr char kHome[] = "/tmp/home";
constexpr char kCacheFolder[] = "/tmp/home/.cache/tokenwarden";
// Where the lock lived once when there was no runtime folder.
const std::string kOldSharedLock =
    "/tmp/KaFidoToolS2FGaWRvVG9vbADs-" + std::to_string(getuid()) + ".lock";

// A file every user may open, left where our lock would be.
bool PlantFile(const std::string& path) {
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL, 0666);
    if (fd < 0) return false;
    const bool ok = fchmod(fd, 0666) == 0;
    close(fd);
    return ok;
}

enum class Runtime {
    Private,     // a folder of ours, closed to others
    Unset,       // no XDG_RUNTIME_DIR
    SharedTmp,   // XDG_RUNTIME_DIR=/tmp, which every user writes to
    OtherUsers,  // a folder the other user made (and owns)
    Relative,    // not an absolute path
};

enum class Plant {
    Nothing,
    OldSharedName,  // the other user's file at the old name in /tmp
    InRuntime,      // the other user's file at the lock's name in the runtime folder
};

struct Case {
    const char* name;
    const char* story;
    Runtime runtime;
    Plant plant;
    bool inRuntime;  // the lock is expected in the runtime folder, else in the cache
};

void PrintTo(const Case& c, std::ostream* out) {
    *out << c.story;
}

const Case kCases[] = {
    {"RuntimeFolder", "a runtime folder of our own", Runtime::Private, Plant::Nothing, true},
    {"NoRuntimeFolder", "no runtime folder", Runtime::Unset, Plant::Nothing, false},
    {"NoRuntimeFolderOldNameTaken",
     "no runtime folder, and another user's file at the old name in /tmp", Runtime::Unset,
     Plant::OldSharedName, false},
    {"RuntimeFolderSharedByAll", "the runtime folder is /tmp, with another user's file in it",
     Runtime::SharedTmp, Plant::InRuntime, false},
    {"RuntimeFolderOfAnotherUser",
     "the runtime folder belongs to another user, who put a file there", Runtime::OtherUsers,
     Plant::InRuntime, false},
    {"RelativeRuntimeFolder", "a relative runtime folder", Runtime::Relative, Plant::Nothing,
     false},
};

std::string RuntimeFolderFor(Runtime runtime) {
    switch (runtime) {
        case Runtime::Private:
            return "/tmp/run-ours";
        case Runtime::SharedTmp:
            return "/tmp";
        case Runtime::OtherUsers:
            return "/tmp/run-other";
        case Runtime::Relative:
            return "run-relative";
        case Runtime::Unset:
            break;
    }
    return {};
}

std::string RunCase(const Case& k) {
    if (setenv("HOME", kHome, 1) != 0 || mkdir(kHome, 0700) != 0) return "no home";
    const std::string runtime = RuntimeFolderFor(k.runtime);
    if (k.runtime == Runtime::Unset)
        unsetenv("XDG_RUNTIME_DIR");
    else
        setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    if (k.runtime == Runtime::Private && mkdir(runtime.c_str(), 0700) != 0) return "mkdir runtime";
    if (k.runtime == Runtime::OtherUsers &&
        !AsUser(kOtherUser, [&] { return mkdir(runtime.c_str(), 0700) == 0; }))
        return "the other user could not make a folder";
    if (k.plant == Plant::OldSharedName &&
        !AsUser(kOtherUser, [] { return PlantFile(kOldSharedLock); }))
        return "the other user could not plant " + kOldSharedLock;
    if (k.plant == Plant::InRuntime &&
        !AsUser(kOtherUser, [&] { return PlantFile(runtime + "/" + kLockName); }))
        return "the other user could not plant a file in " + runtime;

    SingleInstance first;
    SingleInstance second;
    if (first.Acquire() != SingleInstance::kOnlyCopy) return "the first copy did not get the lock";
    if (second.Acquire() != SingleInstance::kAlreadyRuns) return "a second copy was not refused";
    const std::string folder = k.inRuntime ? runtime : kCacheFolder;
    const std::string where = SingleInstance::LockPath().toStdString();
    if (where != folder + "/" + kLockName) return "lock path " + where;
    struct stat st {};
    if (lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != getuid() ||
        (st.st_mode & 077) != 0)
        return "the lock's folder is not ours alone";
    if (lstat(where.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != getuid() ||
        (st.st_mode & 0777) != 0600)
        return "the lock file is not ours alone";
    return {};
}

class InstanceLock : public ::testing::TestWithParam<Case> {
  protected:
    void SetUp() override {
        if (geteuid() != 0) GTEST_SKIP() << "switching users and mounting need root";
    }
};

TEST_P(InstanceLock, LivesWhereNoOtherUserCanTakeItAndRefusesASecondCopy) {
    const std::string problem = InPrivateSpace([] { return RunCase(GetParam()); });
    if (problem == kNoPrivateSpace) GTEST_SKIP() << "no private /tmp here";
    EXPECT_EQ(problem, "") << GetParam().story;
}

INSTANTIATE_TEST_SUITE_P(Places, InstanceLock, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) {
                             return std::string(info.param.name);
                         });

// A cache folder we cannot trust is never used: no lock, nothing written.
struct Unfit {
    const char* name;
    std::function<bool()> prepare;
};

void PrintTo(const Unfit& u, std::ostream* out) {
    *out << u.name;
}

class UnfitCacheFolder : public ::testing::TestWithParam<Unfit> {
  protected:
    void SetUp() override {
        if (geteuid() != 0) GTEST_SKIP() << "switching users and mounting need root";
    }
};

TEST_P(UnfitCacheFolder, GivesNoLockAndWritesNothingThere) {
    const std::string problem = InPrivateSpace([] {
        unsetenv("XDG_RUNTIME_DIR");
        if (setenv("HOME", kHome, 1) != 0 || mkdir(kHome, 0700) != 0 ||
            mkdir((std::string(kHome) + "/.cache").c_str(), 0700) != 0)
            return std::string("no home");
        if (mkdir("/tmp/elsewhere", 0700) != 0) return std::string("no folder elsewhere");
        if (!GetParam().prepare()) return std::string("could not prepare");
        SingleInstance instance;
        if (instance.Acquire() != SingleInstance::kLockFailed)
            return std::string("a lock was made in an unfit folder");
        struct stat st {};
        if (lstat((std::string("/tmp/elsewhere/") + kLockName).c_str(), &st) == 0 ||
            lstat((std::string(kCacheFolder) + "/" + kLockName).c_str(), &st) == 0)
            return std::string("a lock file was written");
        return std::string();
    });
    if (problem == kNoPrivateSpace) GTEST_SKIP() << "no private /tmp here";
    EXPECT_EQ(problem, "");
}

const Unfit kUnfit[] = {
    {"ALink", [] { return symlink("/tmp/elsewhere", kCacheFolder) == 0; }},
    {"OpenToEveryone",
     [] { return mkdir(kCacheFolder, 0700) == 0 && chmod(kCacheFolder, 0777) == 0; }},
    {"OpenToTheGroup",
     [] { return mkdir(kCacheFolder, 0700) == 0 && chmod(kCacheFolder, 0770) == 0; }},
    {"OwnedByAnotherUser",
     [] {
         return mkdir(kCacheFolder, 0700) == 0 && chown(kCacheFolder, kOtherUser, kOtherUser) == 0;
     }},
};

INSTANTIATE_TEST_SUITE_P(Folders, UnfitCacheFolder, ::testing::ValuesIn(kUnfit),
                         [](const ::testing::TestParamInfo<Unfit>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
