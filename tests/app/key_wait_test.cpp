// The window never waits for another program. While another process holds
// the key's lock (as another program in a long operation with the key does),
// or while the key lists 300 passkeys of one relying party, each answer
// late: Back on the passkey list, the window's close, the key pulled, a
// touch dialog's close and the window's start return within moments, the
// work that waits says why, and a cancelled action reports no failure. An
// add of a TOTP account whose key is taken midway waits for it once. One
// real window against a simulated key process per case.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "DialogHand.h"
#include "KeyLockHolder.h"
#include "PageActionFixture.h"
#include "PageDriver.h"
#include "UiTestSupport.h"
#include "app/common/KeyTurn.h"
#include "app/dialogs/CFPConfirm.h"
#include "app/monitor/ProcessGlobals.h"
#include "app/pages/CTOTPProcess.h"
#include "app/pages/FPProcess.h"
#include "app/pages/FidoProcess.h"
#include "app/pages/ProductInfo.h"
#include "app/window/CTokenWardenDlg.h"
#include "device/KeyLockWait.h"
#include "ui/CButtonEx.h"
#include "ui/CMyListCtrl.h"
#include "ui/CXColorStatic.h"
#include "ui/ControlId.h"

namespace {

using W = CTokenWardenDlg;
using Clock = std::chrono::steady_clock;

// The other process lets go by itself after this long, so that a window
// that waits for it ends in the end (and fails its bound).
constexpr int kHoldSeconds = 20;

int64_t MsSince(Clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

class KeyWait;

struct WaitCase {
    const char* name;
    const char* model;
    const char* settings;
    // Brings the window to where its work waits, and checks that it says
    // why; then the user's act, timed into KeyWait::actMs.
    std::function<void(KeyWait&)> run;
    // The act returns within this (the old window took 5 s to for ever).
    int boundMs;
    // Afterwards: what the window shows.
    std::function<void(KeyWait&)> after;
};

void PrintTo(const WaitCase& c, std::ostream* os) {
    *os << c.name;
}

class KeyWait : public PageActionFixture, public ::testing::WithParamInterface<WaitCase> {
  public:
    using AppFixture::MessagesWith;
    using OtpFixture::Click;
    using OtpFixture::counted;
    using OtpFixture::DoubleClick;
    using OtpFixture::KeyAccount;
    using OtpFixture::KeyAccounts;
    using OtpFixture::WhenOpen;

    // The interface the window opens, whose lock every exchange takes.
    std::string KeyPath() const { return PathOf("k", "f801", 1); }
    // Another process takes the key's lock now.
    void HoldNow() {
        ASSERT_TRUE(holder.Hold(KeyPath(), kHoldSeconds));
        holding = true;
    }
    // Another process takes the key's lock just as the call `name` starts
    // (on the thread that makes it), or just after it has returned.
    void HoldAt(const std::string& name, bool after = false) {
        auto hook = [this, name](const std::string& call) {
            if (call != name || heldBy.exchange(true)) return;
            holdOk = holder.Hold(KeyPath(), kHoldSeconds);
            holding = holdOk;
            heldAt = Clock::now();
            holdTaken = true;
        };
        if (after)
            counted.afterCall = hook;
        else
            counted.beforeCall = hook;
    }
    bool WaitHeld() {
        const bool taken = WaitUntil([this] { return holdTaken.load(); });
        return taken && holdOk;
    }
    // Times the act.
    void Timed(const std::function<void()>& act) {
        const Clock::time_point start = Clock::now();
        act();
        actMs = MsSince(start);
    }
    // Messages other than the questions the action asks first.
    int Told() const {
        int n = 0;
        for (const tw::MessageReport& m : messages)
            if (m.dialog != "CPostMsg") ++n;
        return n;
    }

    // The passkey list being read: the PIN given, the worker started.
    void StartReading() {
        ShowPage(W::kIdTileFido);
        Hand().Drive(counted.KeyCalls());
        Click(window->Fido(), FidoProcess::kIdPasskeys);
        ASSERT_EQ(window->Fido()->View(), FidoProcess::kViewPasskeys);
    }
    // A read whose worker waits for a key another process took as it began;
    // the page says so meanwhile.
    void ReadWhileHeld() {
        Key("seed k rp=example.com user=alice");
        HoldAt("FidoEnumCredentials");
        ASSERT_NO_FATAL_FAILURE(StartReading());
        ASSERT_TRUE(WaitHeld());
        EXPECT_TRUE(WaitUntil(
            [this] { return window->Fido()->UsageText() == KeyTurn::HeldElsewhereLine(); }, 5000));
        EXPECT_TRUE(window->Fido()->IsReading());
    }
    // A read of 300 passkeys of one relying party, each answer 30 ms late,
    // some way in.
    void LongRead() {
        Key("seed k rp=example.com user=alice count=300");
        const int64_t start = KeyRequests();
        Key("fault k delay=-1 delayMs=30");
        ASSERT_NO_FATAL_FAILURE(StartReading());
        ASSERT_TRUE(WaitUntil([&] { return KeyRequests() > start + 20; }, 30000));
        ASSERT_TRUE(window->Fido()->IsReading());
    }
    // The read has ended and left the key free, the passkey view closed.
    void ReadGone() {
        EXPECT_EQ(window->Fido()->View(), FidoProcess::kViewMain);
        EXPECT_FALSE(window->Fido()->IsReading());
        EXPECT_EQ(g_bDevBusy, 0u);
        EXPECT_EQ(window->Fido()->List()->GetItemCount(), 0);
    }
    void Back() {
        Timed([this] { Click(window->Fido(), FidoProcess::kIdBack); });
    }
    void CloseWindow() {
        Timed([this] { window->close(); });
        EXPECT_TRUE(window->IsShutDown());
    }
    void Pull() {
        Timed([this] {
            ASSERT_EQ(Ctl("unplug k"), "ok");
            EXPECT_TRUE(WaitUntil([this] { return g_hDevice == 0 && !window->Fido()->IsReading(); },
                                  kHoldSeconds * 2000));
        });
    }

    // Opens a touch dialog by `open` (which returns once it has closed),
    // waits until it says that another program holds the key, then closes
    // it by its close box, timed.
    void CloseTouchDialogWhileHeld(const std::function<void()>& open) {
        WhenOpen<CFPConfirm>([this](CFPConfirm& touch) {
            EXPECT_TRUE(WaitHeld());
            EXPECT_TRUE(
                WaitUntil([&] { return touch.Prompt() == KeyTurn::HeldElsewhereLine(); }, 5000));
            Timed([&] {
                QTest::mouseClick(&touch, Qt::LeftButton, {}, touch.CloseBoxRect().center());
            });
        });
        open();
    }

    // The window starts while another process holds its key, and says so.
    void StartHeld() {
        Plug("k", "fido21", "pid=0xF801 iface=1");
        ASSERT_NO_FATAL_FAILURE(HoldNow());
        OpenWindow();
        const QString shown = KeyTurn::HeldElsewhereLine();
        auto* notice =
            static_cast<CXColorStatic*>(Control(window->Product(), ProductInfo::kIdInsertNotice));
        ASSERT_NE(notice, nullptr);
        EXPECT_TRUE(WaitUntil(
            [&] { return notice->isVisible() && notice->GetWindowText().startsWith(shown); },
            5000));
        EXPECT_EQ(g_hDevice.load(), 0u);
    }

    int64_t KeyRequests() { return Dump().value(QStringLiteral("requests")).toInteger(); }
    bool KeyPinSet() {
        return Dump()
            .value(QStringLiteral("fido"))
            .toObject()
            .value(QStringLiteral("pinSet"))
            .toBool();
    }

    KeyLockHolder holder;
    std::atomic<bool> heldBy{false};
    std::atomic<bool> holdTaken{false};
    bool holdOk = false;
    // The other process holds the key (until the case lets it go).
    bool holding = false;
    Clock::time_point heldAt;
    int64_t actMs = -1;

  protected:
    void TearDown() override {
        // However the case ended, the window never waits for our holder.
        holder.LetGo();
        counted.beforeCall = nullptr;
        counted.afterCall = nullptr;
        PageActionFixture::TearDown();
    }
};

TEST_P(KeyWait, TheActReturnsAtOnceAndSaysWhatItShould) {
    const WaitCase& c = GetParam();
    if (c.model != nullptr) {
        ASSERT_NO_FATAL_FAILURE(PlugAndOpen(c.settings, c.model));
    }
    ASSERT_NO_FATAL_FAILURE(c.run(*this));
    ASSERT_GE(actMs, 0) << "the act never came";
    EXPECT_LT(actMs, c.boundMs);
    if (c.after) c.after(*this);
    // The act returned while the other process still held the key.
    if (holding) {
        EXPECT_TRUE(holder.LetGo()) << "the other process let go early";
    }
}

void LongReadEnded(KeyWait& t) {
    t.ReadGone();
    // Nothing more was asked of the key once the act returned.
    const int64_t requests = t.KeyRequests();
    uitest::Settle();
    EXPECT_LE(t.KeyRequests(), requests + 1);
    EXPECT_EQ(t.Told(), 0);
}

const WaitCase kCases[] = {
    // Back on the passkey list.
    {"BackWhileHeld", "fido21", "pinSet=1",
     [](KeyWait& t) {
         ASSERT_NO_FATAL_FAILURE(t.ReadWhileHeld());
         t.Back();
     },
     2000,
     [](KeyWait& t) {
         t.ReadGone();
         EXPECT_EQ(t.Told(), 0);
     }},
    {"BackDuringALongRead", "fido21", "pinSet=1 capacity=300",
     [](KeyWait& t) {
         ASSERT_NO_FATAL_FAILURE(t.LongRead());
         t.Back();
     },
     2000, LongReadEnded},
    // The window's close during a read.
    {"CloseWhileHeld", "fido21", "pinSet=1",
     [](KeyWait& t) {
         ASSERT_NO_FATAL_FAILURE(t.ReadWhileHeld());
         t.CloseWindow();
     },
     2000, [](KeyWait& t) { EXPECT_EQ(t.Told(), 0); }},
    {"CloseDuringALongRead", "fido21", "pinSet=1 capacity=300",
     [](KeyWait& t) {
         ASSERT_NO_FATAL_FAILURE(t.LongRead());
         t.CloseWindow();
     },
     2000, [](KeyWait& t) { EXPECT_EQ(t.Told(), 0); }},
    // The key pulled during a read.
    {"PulledWhileHeld", "fido21", "pinSet=1",
     [](KeyWait& t) {
         ASSERT_NO_FATAL_FAILURE(t.ReadWhileHeld());
         t.Pull();
     },
     4000,
     [](KeyWait& t) {
         t.ReadGone();
         EXPECT_EQ(t.Window().StatusText(), "Device NOT Inserted");
     }},
    // The reset's touch dialog closed while it waits for the key: nothing
    // happened to the key, and nothing failed.
    {"ResetClosedWhileHeld", "fido21", "pinSet=1",
     [](KeyWait& t) {
         t.ShowPage(W::kIdTileFido);
         t.Hand().Drive(1 << 30);  // never the touch dialog
         t.HoldAt("FidoReset");
         t.CloseTouchDialogWhileHeld(
             [&t] { KeyWait::Click(t.Window().Fido(), FidoProcess::kIdReset); });
     },
     2000,
     [](KeyWait& t) {
         EXPECT_EQ(t.MessagesWith(QStringLiteral("Reset device failed!")), 0);
         EXPECT_EQ(t.Told(), 0);
         EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
         EXPECT_EQ(g_bDevBusy, 0u);
         EXPECT_TRUE(t.KeyPinSet());  // not reset
     }},
    // The enrolment's touch dialog closed while it waits for the key.
    {"EnrolmentClosedWhileHeld", "fido21-fp", "pinSet=1 fpEnrolled=1",
     [](KeyWait& t) {
         ASSERT_NO_FATAL_FAILURE(t.FingerprintList());
         t.Hand().Drive(1 << 30);  // the name dialog; never the touch dialog
         t.HoldAt("FidoFpEnroll");
         t.CloseTouchDialogWhileHeld(
             [&t] { KeyWait::Click(t.Window().Fingerprint(), FPProcess::kIdAdd); });
     },
     2000,
     [](KeyWait& t) {
         EXPECT_EQ(t.Told(), 0);
         EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
         EXPECT_EQ(g_bDevBusy, 0u);
         EXPECT_EQ(t.Window().Fingerprint()->List()->GetItemCount(), 1);
     }},
    // A code that waits for the key's button, whose fetch waits for a key
    // another process holds: the notice says so, and the window closes at
    // once.
    {"CodeFetchClosedWhileHeld", "fido21", "",
     [](KeyWait& t) {
         t.KeyAccount(std::string("name=h issuer=B totp=0 button=1 secret=") + OtpFixture::kRfcHex);
         t.ShowPage(W::kIdTileTotp);
         t.HoldAt("OTPRefreshTouchToken");
         KeyWait::DoubleClick(t.Window().Totp(), CTOTPProcess::kIdCard1);
         ASSERT_TRUE(t.WaitHeld());
         auto* notice = tw::GetDlgItem<CButtonEx>(t.Window().Totp(), CTOTPProcess::kIdPress);
         ASSERT_NE(notice, nullptr);
         EXPECT_TRUE(t.WaitUntil(
             [&] { return notice->isVisible() && notice->text() == KeyTurn::HeldElsewhereLine(); },
             5000));
         t.CloseWindow();
     },
     2000, [](KeyWait& t) { EXPECT_EQ(t.Told(), 0); }},
    // An account added while another process takes the key right after the
    // add: the first code and the slot count wait for it once between them
    // (here 3 s each; the old window waited twice).
    {"TotpAddHeldMidway", "fido21", "",
     [](KeyWait& t) {
         t.ShowPage(W::kIdTileTotp);
         const ScopedKeyLockWait longer(3000);
         t.HoldAt("OTPAddAccount", true);
         t.Hand().Drive(t.counted.KeyCalls());
         KeyWait::Click(t.Window().Totp(), CTOTPProcess::kIdAdd);
         ASSERT_TRUE(t.WaitHeld());
         t.actMs = MsSince(t.heldAt);
     },
     4800,
     [](KeyWait& t) {
         EXPECT_EQ(t.KeyAccounts().size(), 1);
         EXPECT_NE(t.Window().Totp()->CardRecord(1), nullptr);
         EXPECT_EQ(t.Told(), 0);
         EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
     }},
    // The window started while another process holds the key: it says so,
    // and closes at once.
    {"StartHeldThenClose", nullptr, nullptr,
     [](KeyWait& t) {
         ASSERT_NO_FATAL_FAILURE(t.StartHeld());
         t.CloseWindow();
     },
     2000, nullptr},
    // ... and shows the key once it is free.
    {"StartHeldThenFree", nullptr, nullptr,
     [](KeyWait& t) {
         ASSERT_NO_FATAL_FAILURE(t.StartHeld());
         t.holding = false;
         t.Timed([&t] {
             EXPECT_TRUE(t.holder.LetGo());
             EXPECT_TRUE(t.WaitUntil([] { return g_hDevice != 0; }, kHoldSeconds * 2000));
         });
     },
     4000,
     [](KeyWait& t) {
         EXPECT_EQ(t.Window().StatusText(), "    Product Info");
         EXPECT_TRUE(t.Window().Product()->IsPresent());
     }},
};

INSTANTIATE_TEST_SUITE_P(EveryWait, KeyWait, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<WaitCase>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
