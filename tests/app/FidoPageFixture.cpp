#include "FidoPageFixture.h"

#include "JsonValue.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <thread>

#include "UiTestSupport.h"
#include "app/monitor/DevicePause.h"
#include "app/monitor/ProcessGlobals.h"
#include "app/pages/FPProcess.h"
#include "app/pages/FidoProcess.h"
#include "app/window/CTokenWardenDlg.h"
#include "runtime/KaLog.h"

namespace {

const char kWatchMark[] = "the page test watches the log ring";

}  // namespace

void PageFixture::SetUp() {
    AppFixture::SetUp();
    calls = std::make_unique<CountingFidoCalls>();
}

void PageFixture::TearDown() {
    // Nothing is asked of a key the window no longer has.
    EXPECT_EQ(calls->CallsWithoutKey(), 0) << calls->LastWithoutKey();
    // Every call the UI thread made held the busy flag.
    EXPECT_EQ(calls->UnguardedUiCalls(), 0) << calls->LastUnguardedUi();
    if (ring) {
        EXPECT_TRUE(ring->IsOpen());
        EXPECT_EQ(ring->Lost(), 0u);
        // The ring was read: this process's records are there.
        const std::vector<std::string>& texts = ring->Texts();
        EXPECT_NE(std::find(texts.begin(), texts.end(), kWatchMark), texts.end());
        for (const std::string& secret : typed) {
            const std::vector<std::string> found = ring->Holding(secret);
            EXPECT_TRUE(found.empty()) << "the log ring holds \"" << secret << "\": " << found[0];
        }
    }
    AppFixture::TearDown();
    ring.reset();
    log.reset();
    calls.reset();
}

void PageFixture::Connect(const std::string& model, const std::string& settings) {
    Plug("k", model, "pid=0xF801 iface=1 " + settings);
    Open();
}

void PageFixture::Open() {
    if (!window) {
        OpenWindow();  // its start sets up the process's log; ours replaces it
        log = std::make_unique<PrivateLogger>("pages", KA_LOG_RING_CAPACITY);
        ring = std::make_unique<RingWatch>(log->ring.section.c_str());
        // A record of the test's own: whether the pages log anything while
        // the watch runs depends on how fast the key was connected.
        LogPrintf(LOG_LEVEL_TRACE, "PageFixture", __LINE__, "%s", kWatchMark);
    }
    ASSERT_TRUE(WaitConnected());
    uitest::Settle();
}

void PageFixture::ShowPage(int tile) {
    ClickControl(window.get(), tile);
    uitest::Settle();
}

FidoProcess* PageFixture::Fido() const {
    return window->Fido();
}

FPProcess* PageFixture::Fingerprints() const {
    return window->Fingerprint();
}

std::string PageFixture::KeyField(const std::string& name) {
    const std::string value = JsonValue(Ctl("dump"), name);
    return value.empty() ? "<none>" : value;
}

std::string PageFixture::Socket() const {
    return dir + "/3a5b-f801-01-k.sock";
}

std::string PageFixture::PyFido2(const std::string& actions) {
    const std::string command =
        std::string("/usr/bin/python3 ") + TW_PYFIDO2_OPS + " " + Socket() + " 0 " + actions;
    // The program's device threads would open or read the key meanwhile:
    // their replies would reach python-fido2's handle too.
    const auto held = api.HoldDeviceThreads();
    std::string out;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[512];
        while (fgets(buffer, sizeof(buffer), pipe)) out += buffer;
        pclose(pipe);
    }
    return out;
}

std::string PageFixture::PyFido2WhileStill(const std::string& actions) {
    IDevicePause* pause = window ? window->DevicePause() : nullptr;
    if (!pause) return PyFido2(actions);
    pause->RequestPause();
    std::string out = "the device threads did not stand still";
    if (WaitUntil([pause] { return pause->IsParked(); }, 2000)) out = PyFido2(actions);
    pause->ReleasePause();
    return out;
}

std::string PageFixture::MakePasskeys(const std::string& pin,
                                      const std::vector<std::string>& users) {
    std::string actions;
    for (const std::string& user : users) actions += " make:" + pin + ":" + user;
    std::atomic<bool> done{false};
    std::string out;
    std::thread host([&] {
        out = PyFido2(actions);
        done = true;
    });
    // The key makes each passkey at a touch.
    while (!done) {
        if (KeyField("waitingTouch") == "true") Ctl("press k");
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    host.join();
    return out;
}

bool PageFixture::PressWhenAsked(int ms) {
    if (!WaitUntil([&] { return KeyField("waitingTouch") == "true"; }, ms)) return false;
    return Ctl("press k") == "ok";
}

void PageFixture::Unplug() {
    ASSERT_EQ(Ctl("unplug k"), "ok");
}
