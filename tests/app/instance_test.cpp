// One copy of the program per user: a second start is refused while the
// first runs, and the lock goes with the first copy.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <fstream>
#include <sstream>

#include "AppFixture.h"
#include "app/window/CTokenWardenApp.h"
#include "app/window/CTokenWardenDlg.h"

namespace {

// Whether process `pid` holds an exclusive flock on `path` (from /proc/locks).
bool HoldsLock(pid_t pid, const std::string& path) {
    // Without the file there is no inode to match, so no lock can be reported.
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) return false;
    std::ifstream locks("/proc/locks");
    for (std::string line; std::getline(locks, line);) {
        std::istringstream in(line);
        std::string index, kind, mode, access, owner, device;
        in >> index >> kind >> mode >> access >> owner >> device;
        // /proc/locks gives the locked file as major:minor:inode, so matching on the ":inode"
        // suffix with its leading colon keeps inode 34 from matching a field ending in 1234; the
        // pid must be the owner and the lock an exclusive FLOCK.
        const std::string inode = ":" + std::to_string(st.st_ino);
        if (kind == "FLOCK" && access == "WRITE" && owner == std::to_string(pid) &&
            device.size() > inode.size() &&
            device.compare(device.size() - inode.size(), inode.size(), inode) == 0)
            return true;
    }
    return false;
}

class Instance : public AppFixture {
  protected:
    void SetUp() override {
        AppFixture::SetUp();
        // A folder of our own, mode 0700, under the fixture's work folder, so the lock path
        // resolves inside it rather than in the user's real runtime folder.
        runtime = work + "/run";
        ASSERT_EQ(mkdir(runtime.c_str(), 0700), 0);
        const char* old = std::getenv("XDG_RUNTIME_DIR");
        if (old) savedRuntime = old;
        setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    }
    // Puts back the XDG_RUNTIME_DIR saved in SetUp, or unsets it, before the base fixture tears
    // down the work folder.
    void TearDown() override {
        if (savedRuntime.empty())
            unsetenv("XDG_RUNTIME_DIR");
        else
            setenv("XDG_RUNTIME_DIR", savedRuntime.c_str(), 1);
        AppFixture::TearDown();
    }
    std::string runtime;
    std::string savedRuntime;
};

TEST_F(Instance, ASecondCopyIsRefusedWhileTheFirstRuns) {
    const pid_t first = SpawnProgram(TW_PROGRAM, {}, {"QT_QPA_PLATFORM=offscreen"});
    ASSERT_GT(first, 0);
    const std::string lock = SingleInstance::LockPath().toStdString();
    EXPECT_EQ(lock, runtime + "/KaFidoToolS2FGaWRvVG9vbADs.lock");
    // Waiting for the flock itself, not just the spawn, ensures the first copy has really taken
    // the lock before the second one tries.
    ASSERT_TRUE(WaitUntil([&] { return HoldsLock(first, lock); }, 20000));

    int windowsWhileAsked = -1;
    // Counts the main windows that exist while the refusal is on screen, so the test can show the
    // second copy refuses before it builds a window.
    answer = [&](const tw::MessageReport&) {
        windowsWhileAsked = 0;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (qobject_cast<CTokenWardenDlg*>(w)) ++windowsWhileAsked;
        return 1;
    };
    CTokenWardenApp second;
    EXPECT_FALSE(second.InitInstance());
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].text, "Application has already running!");
    EXPECT_EQ(messages[0].buttons, QStringList{"OK"});
    EXPECT_EQ(windowsWhileAsked, 0);  // nothing else was started

    // The flock ends with the process, so after waitpid a new acquire gets the lock.
    kill(first, SIGTERM);
    int status = 0;
    waitpid(first, &status, 0);
    SingleInstance next;  // the lock went with the first copy
    EXPECT_EQ(next.Acquire(), SingleInstance::kOnlyCopy);
}

TEST_F(Instance, ALinkInPlaceOfTheLockIsNotFollowedAndDoesNotStopTheStart) {
    const std::string target = work + "/elsewhere";
    // The link's target does not exist; Acquire must fail without creating it through the link.
    ASSERT_EQ(symlink(target.c_str(), SingleInstance::LockPath().toLocal8Bit().constData()), 0);
    SingleInstance instance;
    EXPECT_EQ(instance.Acquire(), SingleInstance::kLockFailed);
    struct stat st {};
    EXPECT_NE(stat(target.c_str(), &st), 0);  // nothing made through the link
}

}  // namespace
