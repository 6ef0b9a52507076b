// The whole window keeps working when another local user cuts the log ring
// short under it: the next record finds private memory instead of a bus
// error, logging to the ring stops and stderr is told once. The window logs
// into a ring of this test's own, so no other process's ring is touched.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "AppFixture.h"
#include "app/window/CTokenWardenDlg.h"
#include "private_ring.h"
#include "runtime/log/KaLogger.h"

namespace {

// Sends this process's stderr to a file until Stop, then hands back what was
// written: the fault handler writes there directly.
class StderrCapture {
  public:
    StderrCapture() {
        char path[] = "/tmp/tw-stderr-XXXXXX";
        const int file = mkstemp(path);
        if (file < 0) return;
        path_ = path;
        saved_ = dup(STDERR_FILENO);
        if (saved_ >= 0) dup2(file, STDERR_FILENO);
        close(file);
    }
    ~StderrCapture() { Stop(); }
    std::string Stop() {
        if (saved_ >= 0) {
            dup2(saved_, STDERR_FILENO);
            close(saved_);
            saved_ = -1;
        }
        if (path_.empty()) return {};
        std::ifstream in(path_);
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        unlink(path_.c_str());
        path_.clear();
        return text;
    }

  private:
    std::string path_;
    int saved_ = -1;
};

size_t Occurrences(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

class RingCutShortUnderTheWindow : public AppFixture {};

TEST_F(RingCutShortUnderTheWindow, TheWindowLivesOnAndStopsLoggingToTheRing) {
    OpenWindow();
    auto log = std::make_unique<PrivateLogger>("window");
    ASSERT_EQ(log->configured, KA_OK);
    const PrivateRing& ring = log->ring;
    CKaLogger* logger = log->logger.get();
    StderrCapture capture;

    Plug("k", "fido21", "pid=0xF801 serial=TW-RING-0001");
    ASSERT_TRUE(WaitConnected());
    KaRingHeader* header = logger->Ring().Queue()->Header();
    const uint32_t loggedBefore = header->u4Commit;
    EXPECT_GT(loggedBefore, 0u);  // the window's device threads log into our ring

    ASSERT_EQ(truncate(ring.File().c_str(), 0), 0);
    // Unplugging and plugging again makes the device threads log anew.
    ASSERT_EQ(Ctl("unplug k"), "ok");
    ASSERT_TRUE(WaitDisconnected());
    Plug("k", "fido21", "pid=0xF801 serial=TW-RING-0002");
    ASSERT_TRUE(WaitConnected());
    EXPECT_TRUE(logger->Ring().IsDamaged());
    EXPECT_EQ(window->StatusText(), "    Product Info");

    // Another round: the window keeps working and the ring stays left alone.
    ASSERT_EQ(Ctl("unplug k"), "ok");
    ASSERT_TRUE(WaitDisconnected());
    EXPECT_EQ(window->StatusText(), "Device NOT Inserted");
    struct stat st {};
    ASSERT_EQ(stat(ring.File().c_str(), &st), 0);
    EXPECT_EQ(st.st_size, 0);

    const std::string said = capture.Stop();
    log.reset();
    // Said once per process: the test run again in this process hears nothing.
    static bool saidBefore = false;
    const size_t heard = Occurrences(said, KA_LOG_RING_DAMAGED_NOTICE);
    EXPECT_EQ(heard, saidBefore ? 0u : 1u) << said;
    saidBefore = saidBefore || heard != 0;
}

}  // namespace
