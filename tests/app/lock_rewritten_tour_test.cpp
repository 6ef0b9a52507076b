// The window's key operations, every dialog and message of the tour over
// keys of several kinds, while another process keeps rewriting, cutting and
// extending the keys' lock files and the log's: a lock keeps nothing in its
// file, so every step comes about as it does without them. The window logs
// through locks of this test's own, so no other process's are touched. And
// the same tour while another process keeps taking and releasing the keys'
// locks, as another program using the keys does: every step comes about,
// and the window closes at once at the end; and while another client keeps
// talking to the keys.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "AppFixture.h"
#include "TourWalk.h"
#include "app/window/CTokenWardenDlg.h"
#include "private_ring.h"
#include "runtime/KaObjectNames.h"

namespace {

std::string FullMutexName(const std::string& name) {
    char full[KA_OBJECT_NAME_CAPACITY] = {};
    KaMutexName(0, name.c_str(), full, sizeof(full));
    return full;
}

class LockFilesRewritten : public AppFixture {
  protected:
    void TearDown() override {
        if (rewriter > 0) {
            kill(rewriter, SIGKILL);
            waitpid(rewriter, nullptr, 0);
        }
        AppFixture::TearDown();
    }
    // The whole walk beside the other process, which must keep going
    // throughout; then the window closes at once.
    void WalkBesideItAndClose() {
        const tour::WalkResult walk = tour::WalkAll(
            *window, [this](const std::string& line) { return Ctl(line); },
            [](const QString&, QWidget*) {}, 10000);
        EXPECT_TRUE(walk.ok()) << "the walk stopped at: " << walk.stuck.toStdString();
        for (const char* state : {"2-fido", "pin-passkey-details", "pin-touch-reset",
                                  "fp-touch-add-1", "pin-add-account", "many-totp", "no-key"})
            EXPECT_TRUE(walk.visited.contains(QString::fromLatin1(state))) << state;
        int status = 0;
        EXPECT_EQ(waitpid(rewriter, &status, WNOHANG), 0) << "the other kept going throughout";

        const auto start = std::chrono::steady_clock::now();
        window->close();
        EXPECT_TRUE(window->IsShutDown());
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
        window.reset();
    }
    pid_t rewriter = -1;
};

TEST_F(LockFilesRewritten, EveryStepOfTheTourComesAbout) {
    OpenWindow();  // its start sets up the process's log; ours replaces it
    PrivateLogger log("rewritten");
    ASSERT_EQ(log.configured, KA_OK);

    rewriter = SpawnProgram(TW_LOCK_REWRITER,
                            {dir, FullMutexName(log.ring.mutex), FullMutexName(log.fileMutex)});
    ASSERT_GT(rewriter, 0);
    const tour::WalkResult walk = tour::WalkAll(
        *window, [this](const std::string& line) { return Ctl(line); },
        [](const QString&, QWidget*) {}, 10000);
    EXPECT_TRUE(walk.ok()) << "the walk stopped at: " << walk.stuck.toStdString();
    for (const char* state :
         {"2-fido", "pin-change-pin", "pin-passkey-details", "pin-touch-reset", "fp-touch-add-1",
          "pin-hotp-configure", "pin-add-account", "nopin-touch-set-pin", "many-totp", "no-key"})
        EXPECT_TRUE(walk.visited.contains(QString::fromLatin1(state))) << state;
    int status = 0;
    EXPECT_EQ(waitpid(rewriter, &status, WNOHANG), 0) << "the rewriter kept going throughout";

    window.reset();
}

TEST_F(LockFilesRewritten, TheTourCompletesWhileAnotherProcessKeepsTakingTheKeysLocks) {
    OpenWindow();
    // Held 150 ms, free 100 ms: every wait of the window's (at most a
    // second on its own thread) ends in its turn.
    rewriter = SpawnProgram(TW_LOCK_REWRITER, {"--take", "150", "100", dir});
    ASSERT_GT(rewriter, 0);
    WalkBesideItAndClose();
}

// The same tour while another client (python-fido2, on a channel of its
// own and without the key's lock, as a browser is) keeps pinging every key:
// every report of its exchanges reaches the window's handles too, and every
// step still comes about; the window closes at once.
TEST_F(LockFilesRewritten, TheTourCompletesWhileAnotherClientKeepsTalkingToTheKeys) {
    OpenWindow();
    const std::string talked = work + "/talker.out";
    rewriter = SpawnProgram("/bin/sh", {"-c", std::string("exec /usr/bin/python3 ") +
                                                  TW_KEY_TALKER + " " + dir + " 20 > " + talked});
    ASSERT_GT(rewriter, 0);
    WalkBesideItAndClose();
    std::ifstream out(talked);
    const std::string said((std::istreambuf_iterator<char>(out)), std::istreambuf_iterator<char>());
    EXPECT_NE(said.find("talked 100"), std::string::npos) << said;
}

}  // namespace
