// The passkey list is read by a worker that holds the key (the busy flag)
// until its read has ended: an action on another page meanwhile (the TOTP
// tile's first read of the accounts too) gives up at once and says that
// passkeys are being read, and works once the list is in.
// Back stops the read at the next relying party and frees the key at once.
// The real window against a simulated key process.
#include <gtest/gtest.h>

#include <QApplication>
#include <QJsonObject>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "DialogHand.h"
#include "PageActionFixture.h"
#include "PageDriver.h"
#include "UiTestSupport.h"
#include "app/common/KeyTurn.h"
#include "app/monitor/ProcessGlobals.h"
#include "app/pages/CTOTPProcess.h"
#include "app/pages/FPProcess.h"
#include "app/pages/FidoProcess.h"
#include "app/pages/OTPProcess.h"
#include "app/pages/SettingProcess.h"
#include "app/window/CTokenWardenDlg.h"
#include "ui/CMyListCtrl.h"

namespace {

using W = CTokenWardenDlg;

class PasskeyRead : public PageActionFixture {
  protected:
    // The passkey view, the PIN given; the read starts.
    void StartReading() {
        ShowPage(W::kIdTileFido);
        Hand().Drive(counted.KeyCalls());
        Click(window->Fido(), FidoProcess::kIdPasskeys);
        ASSERT_EQ(window->Fido()->View(), FidoProcess::kViewPasskeys);
    }
    int64_t KeyRequests() { return Dump().value(QStringLiteral("requests")).toInteger(); }
};

TEST_F(PasskeyRead, AnActionOnAnotherPageGivesUpAndSaysWhyThenWorksOnceTheListIsIn) {
    ASSERT_NO_FATAL_FAILURE(PlugAndOpen("pinSet=1 fpEnrolled=1 hotpConfigured=1", "fido21-fp"));
    Key("seed k rp=example.com user=alice rps=3 count=1");
    // The read is held inside its call to the key until the actions are
    // done (or the test ends, however it ends).
    struct Gate {
        std::mutex lock;
        std::condition_variable wake;
        bool open = false;
        bool reading = false;
        void Open() {
            std::lock_guard<std::mutex> guard(lock);
            open = true;
            wake.notify_all();
        }
    };
    const auto gate = std::make_shared<Gate>();
    counted.beforeCall = [gate](const std::string& name) {
        if (name != "FidoEnumCredentials") return;
        std::unique_lock<std::mutex> guard(gate->lock);
        gate->reading = true;
        gate->wake.wait(guard, [&] { return gate->open; });
    };
    struct OpenAtEnd {
        std::shared_ptr<Gate> gate;
        ~OpenAtEnd() { gate->Open(); }
    } const openAtEnd{gate};
    ASSERT_NO_FATAL_FAILURE(StartReading());
    ASSERT_TRUE(WaitUntil([&] {
        std::lock_guard<std::mutex> guard(gate->lock);
        return gate->reading;
    }));

    struct Action {
        const char* name;
        int tile;
        std::function<void()> click;
    };
    const Action actions[] = {
        // Its first showing reads the accounts.
        {"TOTP tile", W::kIdTileProduct, [&] { ShowPage(W::kIdTileTotp); }},
        {"delete HOTP", W::kIdTileHotp, [&] { Click(window->Hotp(), OTPProcess::kIdDelete); }},
        {"save settings", W::kIdTileSettings,
         [&] { Click(window->Settings(), SettingProcess::kIdSave); }},
        {"add account", W::kIdTileTotp, [&] { Click(window->Totp(), CTOTPProcess::kIdAdd); }},
        {"fingerprints", W::kIdTileFingerprint,
         [&] { Click(window->Fingerprint(), FPProcess::kIdContinue); }},
    };
    Hand().Refuse();
    for (const Action& a : actions) {
        SCOPED_TRACE(a.name);
        ShowPage(a.tile);
        messages.clear();
        const int calls = counted.KeyCalls();
        a.click();
        ASSERT_EQ(messages.size(), 1u) << MessageTexts().join(" | ").toStdString();
        EXPECT_EQ(messages[0].title, QStringLiteral("Tips"));
        EXPECT_EQ(messages[0].text, KeyTurn::BusyText(DevBusyReason::kPasskeysRead));
        EXPECT_EQ(counted.KeyCalls(), calls);
        EXPECT_EQ(Hand().refused, 0);  // no dialog of the action's own
    }
    EXPECT_EQ(g_bDevBusy, 1u);

    // The list comes in; the key is free again and the action reaches it.
    gate->Open();
    ASSERT_TRUE(WaitUntil([&] { return window->Fido()->List()->GetItemCount() == 3; }));
    EXPECT_TRUE(WaitUntil([] { return g_bDevBusy == 0; }));
    ShowPage(W::kIdTileProduct);
    ShowPage(W::kIdTileTotp);
    EXPECT_EQ(window->Totp()->PendingReload(), CTOTPProcess::kReloadClear);
    EXPECT_EQ(window->Totp()->EmptyText(), QStringLiteral("No accounts"));
    ShowPage(W::kIdTileHotp);
    const int before = counted.KeyCalls();
    Hand().Drive(before);
    Click(window->Hotp(), OTPProcess::kIdDelete);
    EXPECT_TRUE(WaitUntil([&] { return counted.KeyCalls() > before; }));
    EXPECT_EQ(MessagesWith(QStringLiteral("Delete secret key successfully!")), 1);
}

TEST_F(PasskeyRead, BackStopsTheReadAtTheNextRelyingPartyAndFreesTheKey) {
    ASSERT_NO_FATAL_FAILURE(PlugAndOpen("pinSet=1"));
    // 50 relying parties (all the key holds), each answer 60 ms late: a whole
    // read asks the key at least twice for each (listed, then its
    // credentials).
    constexpr int kRps = 50;
    Key("seed k rp=example.com user=alice rps=" + std::to_string(kRps) + " count=1");
    const int64_t start = KeyRequests();
    Key("fault k delay=-1 delayMs=60");
    ASSERT_NO_FATAL_FAILURE(StartReading());
    // Some relying parties into the read.
    ASSERT_TRUE(WaitUntil([&] { return KeyRequests() > start + 8; }, 30000));
    ASSERT_TRUE(window->Fido()->IsReading());

    Click(window->Fido(), FidoProcess::kIdBack);
    EXPECT_EQ(window->Fido()->View(), FidoProcess::kViewMain);
    EXPECT_FALSE(window->Fido()->IsReading());
    EXPECT_EQ(g_bDevBusy, 0u);
    // Stopped before the end: at most the relying party under way after
    // what had been asked when Back came.
    EXPECT_LT(KeyRequests() - start, 2 * kRps);
    EXPECT_EQ(window->Fido()->List()->GetItemCount(), 0);

    // A change of PIN right after Back waits for no list.
    Key("fault k delay=0");
    const int before = counted.KeyCalls();
    Hand().Drive(before);
    messages.clear();
    Click(window->Fido(), FidoProcess::kIdPin);
    EXPECT_TRUE(
        WaitUntil([&] { return MessagesWith(QStringLiteral("Change PIN successfully!")); }));
    EXPECT_EQ(MessagesWith(KeyTurn::BusyText(DevBusyReason::kPasskeysRead)), 0);
}

}  // namespace
