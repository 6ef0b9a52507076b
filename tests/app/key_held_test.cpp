// Every page's actions that reach the key, while another process holds the
// key's lock (as another program in a long operation with the key does): the
// UI thread waits for the lock only briefly, the action gives up with one
// message saying the key is in use by another program (the TOTP page's timed
// refresh, which nobody asked for, says nothing), the page and the key stay
// as they were, and the click returns within the UI thread's bound (plus a
// margin) of its first call to the key, while the other process still holds
// the lock. Once it lets go, the same action reaches the key. One real window
// against a simulated key process per case.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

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
#include "app/pages/OTPProcess.h"
#include "app/pages/SettingProcess.h"
#include "app/window/CTokenWardenDlg.h"
#include "ui/CButtonEx.h"
#include "ui/CMyListCtrl.h"
#include "ui/ControlId.h"

namespace {

using W = CTokenWardenDlg;

class KeyHeld;

struct HeldCase {
    const char* name;
    const char* model;
    const char* settings;
    // The key's content and the page brought to where the action starts
    // (this may use the key).
    std::function<void(KeyHeld&)> setup;
    int tile;  // the page shown first; 0: none (the click shows it)
    // What the user does first that needs no key, then the click that does.
    std::function<void(KeyHeld&)> prepare;
    std::function<void(KeyHeld&)> click;
    // After the give-up: what stays as the user left it.
    std::function<void(KeyHeld&)> kept;
    // Once the key is free: the same action did its work.
    std::function<bool(KeyHeld&)> done;
    // Whether the give-up says why (only work the user did not ask for is
    // silent).
    bool tells = true;
};

void PrintTo(const HeldCase& c, std::ostream* os) {
    *os << c.name;
}

using Clock = std::chrono::steady_clock;

// The UI thread's bound on a wait for the key's lock, and what a loaded
// machine under the sanitizers may add to an action around it. The other
// process holds the lock for longer than both: an action that waited for
// it all would take its whole hold.
constexpr auto kBound = std::chrono::milliseconds(kUiKeyLockWaitMs);
constexpr auto kMargin = std::chrono::milliseconds(1500);
constexpr int kHoldSeconds = 8;

class KeyHeld : public PageActionFixture, public ::testing::WithParamInterface<HeldCase> {
  public:
    using AppFixture::Ctl;
    using OtpFixture::KeyAccount;
    using OtpFixture::KeyAccounts;
    using OtpFixture::SetTime;
    using OtpFixture::Tick;
    // The key's state, less what moves by itself.
    std::string KeyState() {
        QJsonObject state = Dump();
        QJsonObject fido = state.value(QStringLiteral("fido")).toObject();
        fido.remove(QStringLiteral("uptimeMs"));
        state.insert(QStringLiteral("fido"), fido);
        return QJsonDocument(state).toJson(QJsonDocument::Compact).toStdString();
    }
    bool Told(const QString& text) { return MessagesWith(text) > 0; }
    // A known finger was put on the sensor.
    bool fingerGiven = false;
};

TEST_P(KeyHeld, TheActionGivesUpWithOneMessageWhileTheLockIsHeldThenReachesTheKey) {
    const HeldCase& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(PlugAndOpen(c.settings, c.model));
    // The interface the window opened, whose lock every exchange takes.
    const std::string path = PathOf("k", "f801", 1);
    ASSERT_EQ(api.ConnectsOf(path), 1);
    if (c.setup) {
        ASSERT_NO_FATAL_FAILURE(c.setup(*this));
    }
    if (c.tile != 0) ShowPage(c.tile);
    if (c.prepare) c.prepare(*this);
    const std::string before = KeyState();

    KeyLockHolder holder;
    ASSERT_TRUE(holder.Hold(path, kHoldSeconds));
    messages.clear();
    const int calls = counted.KeyCalls();
    // When the action first asks the key (what the user does before, in the
    // action's own dialogs, is not the wait); kept by value, as calls from a
    // worker may come while the hook is in place.
    const auto firstCall = std::make_shared<std::atomic<Clock::rep>>(0);
    counted.beforeCall = [firstCall](const std::string&) {
        Clock::rep none = 0;
        firstCall->compare_exchange_strong(none, Clock::now().time_since_epoch().count());
    };
    Hand().Drive(calls);
    c.click(*this);
    ASSERT_TRUE(WaitUntil([] { return QApplication::activeModalWidget() == nullptr; }));
    const Clock::time_point ended = Clock::now();
    EXPECT_GT(counted.KeyCalls(), calls);  // the action did ask for the key
    ASSERT_NE(firstCall->load(), 0);
    const auto tookMs = std::chrono::duration_cast<std::chrono::milliseconds>(
        ended - Clock::time_point(Clock::duration(firstCall->load())));
    EXPECT_LT(tookMs.count(), (kBound + kMargin).count());
    // Questions the action asks first aside, one message: why it gave up.
    std::vector<tw::MessageReport> told;
    for (const tw::MessageReport& m : messages)
        if (m.dialog != "CPostMsg") told.push_back(m);
    ASSERT_EQ(told.size(), c.tells ? 1u : 0u) << MessageTexts().join(" | ").toStdString();
    if (c.tells) {
        EXPECT_EQ(told[0].dialog, "CCommonMsg");
        EXPECT_EQ(told[0].title, QStringLiteral("Tips"));
        EXPECT_EQ(told[0].text, KeyTurn::HeldElsewhereText());
    }
    EXPECT_EQ(g_bDevBusy, 0u);
    if (c.kept) c.kept(*this);
    EXPECT_EQ(KeyState(), before);  // nothing reached the key
    // The action ended while the other process still held the lock.
    EXPECT_TRUE(holder.LetGo());

    // This time the user goes through with every dialog.
    Hand().Drive(1 << 30);
    if (c.prepare) c.prepare(*this);
    c.click(*this);
    EXPECT_TRUE(WaitUntil([&] { return c.done(*this); }));
    EXPECT_TRUE(
        WaitUntil([] { return QApplication::activeModalWidget() == nullptr && g_bDevBusy == 0; }));
    EXPECT_EQ(MessagesWith(KeyTurn::HeldElsewhereText()), c.tells ? 1 : 0);
}

void ClickMark(QWidget* list, const QRect& mark) {
    ClickOn(list, mark.center());
}

void PasskeyList(KeyHeld& t) {
    t.PasskeyList();
}

void FingerprintList(KeyHeld& t) {
    t.FingerprintList();
}

QCheckBox* Keypad(KeyHeld& t) {
    return tw::GetDlgItem<QCheckBox>(t.Window().Hotp(), OTPProcess::kIdKeypad);
}

QString FingerprintName(KeyHeld& t) {
    return t.Window().Fingerprint()->List()->GetItemText(0, FPProcess::kColumnName);
}

// The fingerprint page's first name opened for renaming, "Thumb" typed.
void TypeNewName(KeyHeld& t) {
    FPProcess* page = t.Window().Fingerprint();
    QTest::mouseDClick(page->List(), Qt::LeftButton, {}, page->NameRect(0).center());
    ASSERT_TRUE(page->RenameEdit()->isVisible());
    page->RenameEdit()->selectAll();
    QTest::keyClicks(page->RenameEdit(), "Thumb");
}

// "Verify", with a known finger put on the sensor once the key waits for one
// (from inside the touch dialog's modal loop, where the click waits).
void VerifyWithFinger(KeyHeld& t) {
    QTimer finger;
    finger.setInterval(20);
    QObject::connect(&finger, &QTimer::timeout, [&t] {
        if (!t.fingerGiven && qobject_cast<CFPConfirm*>(QApplication::activeModalWidget()))
            t.fingerGiven = t.Ctl("finger k good") == "ok";
    });
    finger.start();
    KeyHeld::Click(t.Window().Fingerprint(), FPProcess::kIdVerify);
}

// Done once the finger's verification is the page's.
bool VerifiedByFinger(KeyHeld& t) {
    return t.fingerGiven && !t.Window().Fingerprint()->Verification().empty();
}

QString FirstCode(KeyHeld& t) {
    return t.Window().Totp()->CardCodeText(1);
}

const HeldCase kCases[] = {
    // The TOTP tile reads the accounts on the UI thread.
    {"TotpTile", "fido21", "",
     [](KeyHeld& t) {
         t.KeyAccount(std::string("name=a issuer=B totp=1 secret=") + OtpFixture::kRfcHex);
     },
     0, nullptr, [](KeyHeld& t) { t.ShowPage(W::kIdTileTotp); },
     [](KeyHeld& t) {
         EXPECT_EQ(t.Window().Totp()->CardRecord(1), nullptr);
         EXPECT_EQ(t.Window().Totp()->PendingReload(), CTOTPProcess::kReloadFull);
     },
     [](KeyHeld& t) { return t.Window().Totp()->CardRecord(1) != nullptr; }},
    // The FIDO page.
    {"SetPin", "fido21", "", nullptr, W::kIdTileFido, nullptr,
     [](KeyHeld& t) { KeyHeld::Click(t.Window().Fido(), FidoProcess::kIdPin); },
     [](KeyHeld& t) { EXPECT_EQ(t.Window().Fido()->PinFlag(), 0); },
     [](KeyHeld& t) { return t.Told(QStringLiteral("Set PIN successfully!")); }},
    {"ChangePin", "fido21", "pinSet=1", nullptr, W::kIdTileFido, nullptr,
     [](KeyHeld& t) { KeyHeld::Click(t.Window().Fido(), FidoProcess::kIdPin); }, nullptr,
     [](KeyHeld& t) { return t.Told(QStringLiteral("Change PIN successfully!")); }},
    {"Passkeys", "fido21", "pinSet=1",
     [](KeyHeld& t) { t.Key("seed k rp=example.com user=alice"); }, W::kIdTileFido, nullptr,
     [](KeyHeld& t) { KeyHeld::Click(t.Window().Fido(), FidoProcess::kIdPasskeys); },
     [](KeyHeld& t) { EXPECT_EQ(t.Window().Fido()->View(), FidoProcess::kViewMain); },
     [](KeyHeld& t) { return t.Window().Fido()->List()->GetItemCount() == 1; }},
    {"DeletePasskey", "fido21", "pinSet=1", PasskeyList, W::kIdTileFido, nullptr,
     [](KeyHeld& t) { ClickMark(t.Window().Fido()->List(), t.Window().Fido()->MarkRect(0)); },
     [](KeyHeld& t) { EXPECT_EQ(t.Window().Fido()->List()->GetItemCount(), 1); },
     [](KeyHeld& t) { return t.Window().Fido()->List()->GetItemCount() == 0; }},
    // The fingerprint page (the maker's commands; one fingerprint).
    {"ContinueToFingerprints", "fido21-fp", "pinSet=1 fpEnrolled=1", nullptr, W::kIdTileFingerprint,
     nullptr, [](KeyHeld& t) { KeyHeld::Click(t.Window().Fingerprint(), FPProcess::kIdContinue); },
     [](KeyHeld& t) { EXPECT_EQ(t.Window().Fingerprint()->View(), FPProcess::kViewNotice); },
     [](KeyHeld& t) { return t.Window().Fingerprint()->View() == FPProcess::kViewList; }},
    {"DeleteFingerprint", "fido21-fp", "pinSet=1 fpEnrolled=1", FingerprintList,
     W::kIdTileFingerprint, nullptr,
     [](KeyHeld& t) {
         ClickMark(t.Window().Fingerprint()->List(), t.Window().Fingerprint()->MarkRect(0));
     },
     [](KeyHeld& t) { EXPECT_EQ(t.Window().Fingerprint()->List()->GetItemCount(), 1); },
     [](KeyHeld& t) { return t.Window().Fingerprint()->List()->GetItemCount() == 0; }},
    {"RenameFingerprint", "fido21-fp", "pinSet=1 fpEnrolled=1", FingerprintList,
     W::kIdTileFingerprint, TypeNewName,
     [](KeyHeld& t) { QTest::keyClick(t.Window().Fingerprint()->RenameEdit(), Qt::Key_Return); },
     [](KeyHeld& t) { EXPECT_NE(FingerprintName(t), QStringLiteral("Thumb")); },
     [](KeyHeld& t) { return FingerprintName(t) == QStringLiteral("Thumb"); }},
    {"VerifyFingerprint", "fido21-fp", "pinSet=1 fpEnrolled=1", FingerprintList,
     W::kIdTileFingerprint, nullptr, VerifyWithFinger,
     [](KeyHeld& t) { EXPECT_FALSE(t.fingerGiven); }, VerifiedByFinger},
    // The HOTP page.
    {"DeleteHotp", "fido21", "hotpConfigured=1", nullptr, W::kIdTileHotp, nullptr,
     [](KeyHeld& t) { KeyHeld::Click(t.Window().Hotp(), OTPProcess::kIdDelete); },
     [](KeyHeld& t) {
         EXPECT_TRUE(
             tw::GetDlgItem<CButtonEx>(t.Window().Hotp(), OTPProcess::kIdDelete)->isEnabled());
     },
     [](KeyHeld& t) { return t.Told(QStringLiteral("Delete secret key successfully!")); }},
    // The HOTP dialog: the key generates a seed, or takes the one written.
    {"GenerateHotpSeed", "fido21", "", nullptr, W::kIdTileHotp, nullptr,
     [](KeyHeld& t) { KeyHeld::Click(t.Window().Hotp(), OTPProcess::kIdConfigure); },
     [](KeyHeld& t) { EXPECT_EQ(t.Hand().seedsGenerated, 0); },
     [](KeyHeld& t) { return t.Hand().seedsGenerated == 1; }},
    {"WriteHotpSeed", "fido21", "",
     [](KeyHeld& t) { t.Hand().hotpSeed = QString::fromLatin1(OtpFixture::kRfcBase32); },
     W::kIdTileHotp, nullptr,
     [](KeyHeld& t) { KeyHeld::Click(t.Window().Hotp(), OTPProcess::kIdConfigure); },
     [](KeyHeld& t) { EXPECT_EQ(g_blkDevInfo.m_u1HotpConfigured, 0); },
     [](KeyHeld& t) { return t.Told(QStringLiteral("Write secret key successfully!")); }},
    {"NumericKeypad", "fido21", "hotpConfigured=1", nullptr, W::kIdTileHotp, nullptr,
     [](KeyHeld& t) { Keypad(t)->click(); },
     [](KeyHeld& t) { EXPECT_FALSE(Keypad(t)->isChecked()); },
     [](KeyHeld& t) { return t.Told(QStringLiteral("Set successfully!")); }},
    // The settings page: the user's choice is kept for the next try.
    {"SaveSettings", "fido21", "ccidSwitch=1", nullptr, W::kIdTileSettings,
     [](KeyHeld& t) {
         if (t.Window().Settings()->CcidOn())
             KeyHeld::Click(t.Window().Settings(), SettingProcess::kIdCcidBox);
     },
     [](KeyHeld& t) { KeyHeld::Click(t.Window().Settings(), SettingProcess::kIdSave); },
     [](KeyHeld& t) {
         EXPECT_FALSE(t.Window().Settings()->CcidOn());
         EXPECT_EQ(g_bSettingDevice, 0u);
     },
     [](KeyHeld& t) { return t.Told(QStringLiteral("Set device successfully!")); }},
    // The TOTP page's own actions.
    {"AddAccount", "fido21", "", nullptr, W::kIdTileTotp, nullptr,
     [](KeyHeld& t) { KeyHeld::Click(t.Window().Totp(), CTOTPProcess::kIdAdd); },
     [](KeyHeld& t) { EXPECT_EQ(t.Window().Totp()->CardRecord(1), nullptr); },
     [](KeyHeld& t) { return t.KeyAccounts().size() == 1; }},
    {"DeleteAccount", "fido21", "",
     [](KeyHeld& t) {
         t.KeyAccount(std::string("name=a issuer=B totp=1 secret=") + OtpFixture::kRfcHex);
     },
     W::kIdTileTotp, [](KeyHeld& t) { KeyHeld::Click(t.Window().Totp(), CTOTPProcess::kIdCard1); },
     [](KeyHeld& t) { KeyHeld::Click(t.Window().Totp(), CTOTPProcess::kIdDelete); },
     [](KeyHeld& t) { EXPECT_NE(t.Window().Totp()->CardRecord(1), nullptr); },
     [](KeyHeld& t) { return t.KeyAccounts().empty(); }},
    // A period begins while the other process holds the key: its refresh
    // gives up, the card's code is masked, and the codes come back by
    // themselves once the key is free.
    {"TotpTimedRefresh", "fido21", "",
     [](KeyHeld& t) {
         KeyHeld::SetTime(1111111100);
         t.KeyAccount(std::string("name=a issuer=B digits=8 secret=") + OtpFixture::kRfcHex);
     },
     W::kIdTileTotp, nullptr,
     [](KeyHeld& t) {
         KeyHeld::SetTime(1111111111);
         t.Tick();
     },
     [](KeyHeld& t) { EXPECT_EQ(FirstCode(t), QStringLiteral("**** ****")); },
     [](KeyHeld& t) { return FirstCode(t) == QStringLiteral("1405 0471"); }, false},
};

INSTANTIATE_TEST_SUITE_P(EveryPage, KeyHeld, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<HeldCase>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
