// Every action of every page that needs the key, while a TOTP code waits for
// the key's button (the key is busy until it is pressed or times out): the
// window keeps answering, the action gives up at once and says why in one
// message, and the key sees no call; once the wait is over the same action
// reaches the key. One real window against a simulated key process per case.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QTest>
#include <QTimer>
#include <functional>
#include <string>
#include <vector>

#include "DialogHand.h"
#include "PageActionFixture.h"
#include "PageDriver.h"
#include "UiTestSupport.h"
#include "app/dialogs/CAddAcount.h"
#include "app/dialogs/CFPAddAlias.h"
#include "app/dialogs/CFPConfirm.h"
#include "app/dialogs/CVerifyOpion.h"
#include "app/dialogs/CVerifyPIN.h"
#include "app/dialogs/FIDOSetPin.h"
#include "app/dialogs/MessageDialogBase.h"
#include "app/dialogs/OTPConfigure.h"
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

const QString kBusyTitle = QStringLiteral("Tips");
const QString kBusyText =
    QStringLiteral("The key is waiting for a touch for a code.\nTouch it or wait, then try again.");
class KeyBusy;

struct BusyCase {
    const char* name;
    const char* model;
    const char* settings;
    // Before the code waits: the key's content and the page brought to where
    // the action starts (this may use the key).
    std::function<void(KeyBusy&)> setup;
    int tile;  // the page of the action
    // What the user does first that needs no key, then the click that does.
    std::function<void(KeyBusy&)> prepare;
    std::function<void(KeyBusy&)> click;
    // After the give-up: what stays as the user left it.
    std::function<void(KeyBusy&)> kept;
};

void PrintTo(const BusyCase& c, std::ostream* os) {
    *os << c.name;
}

class KeyBusy : public PageActionFixture, public ::testing::WithParamInterface<BusyCase> {};

TEST_P(KeyBusy, TheActionGivesUpAtOnceAndSaysWhyThenReachesTheKeyAfterTheWait) {
    const BusyCase& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(PlugAndOpen(c.settings, c.model));
    if (c.setup) {
        ASSERT_NO_FATAL_FAILURE(c.setup(*this));
    }
    ASSERT_NO_FATAL_FAILURE(StartCodeWaitingForTheButton());
    Hand().Refuse();
    ShowPage(c.tile);
    ASSERT_EQ(window->CurrentPage(), c.tile == W::kIdTileTotp       ? W::kPageTotp
                                     : c.tile == W::kIdTileFido     ? W::kPageFido
                                     : c.tile == W::kIdTileHotp     ? W::kPageHotp
                                     : c.tile == W::kIdTileSettings ? W::kPageSettings
                                                                    : W::kPageFingerprint);

    // The click, with a timer due at once: it fires while the click runs,
    // the code still waiting for the button.
    if (c.prepare) c.prepare(*this);
    messages.clear();
    const int calls = counted.KeyCalls();
    bool clickReturned = false;
    bool firedDuringTheClick = false;
    QTimer probe;  // ends with the scope, however the test leaves it
    probe.setSingleShot(true);
    QObject::connect(&probe, &QTimer::timeout,
                     [&] { firedDuringTheClick = !clickReturned && !*codeAnswered; });
    probe.start(0);
    c.click(*this);
    clickReturned = true;
    EXPECT_TRUE(firedDuringTheClick);
    EXPECT_FALSE(*codeAnswered);
    ASSERT_EQ(messages.size(), 1u) << MessageTexts().join(" | ").toStdString();
    EXPECT_EQ(messages[0].dialog, "CCommonMsg");
    EXPECT_EQ(messages[0].title, kBusyTitle);
    EXPECT_EQ(messages[0].text, kBusyText);
    EXPECT_EQ(Hand().refused, 0);  // no dialog of the action's own
    EXPECT_EQ(counted.KeyCalls(), calls);
    if (c.kept) c.kept(*this);
    EXPECT_TRUE(window->Totp()->IsCodeFetchRunning());

    // The button ends the wait; then the same action reaches the key.
    ASSERT_EQ(Ctl("press k"), "ok");
    ASSERT_TRUE(
        WaitUntil([&] { return !window->Totp()->IsCodeFetchRunning() && g_bDevBusy == 0; }));
    const int before = counted.KeyCalls();
    Hand().Drive(before);
    if (c.prepare) c.prepare(*this);
    c.click(*this);
    EXPECT_TRUE(WaitUntil([&] { return counted.KeyCalls() > before; }));
    EXPECT_EQ(MessagesWith(kBusyText), 1);
    // A code the action asked for waits for the button in turn.
    if (window->Totp()->IsCodeFetchRunning()) {
        EXPECT_EQ(Ctl("press k"), "ok");
    }
    EXPECT_TRUE(WaitUntil([&] {
        return QApplication::activeModalWidget() == nullptr &&
               !window->Totp()->IsCodeFetchRunning() && g_bDevBusy == 0;
    }));
    // Every call the UI thread made held the busy flag.
    EXPECT_EQ(counted.UnguardedUiCalls(), 0);
}

void ClickMark(QWidget* list, const QRect& mark) {
    ClickOn(list, mark.center());
}

const BusyCase kCases[] = {
    // The FIDO page.
    {"SetPin", "fido21", "", nullptr, W::kIdTileFido, nullptr,
     [](KeyBusy& t) { KeyBusy::Click(t.Window().Fido(), FidoProcess::kIdPin); }, nullptr},
    {"ChangePin", "fido21", "pinSet=1", nullptr, W::kIdTileFido, nullptr,
     [](KeyBusy& t) { KeyBusy::Click(t.Window().Fido(), FidoProcess::kIdPin); }, nullptr},
    {"Passkeys", "fido21", "pinSet=1", nullptr, W::kIdTileFido, nullptr,
     [](KeyBusy& t) { KeyBusy::Click(t.Window().Fido(), FidoProcess::kIdPasskeys); }, nullptr},
    {"Reset", "fido21", "", nullptr, W::kIdTileFido, nullptr,
     [](KeyBusy& t) { KeyBusy::Click(t.Window().Fido(), FidoProcess::kIdReset); }, nullptr},
    {"DeletePasskey", "fido21", "pinSet=1", [](KeyBusy& t) { t.PasskeyList(); }, W::kIdTileFido,
     nullptr,
     [](KeyBusy& t) { ClickMark(t.Window().Fido()->List(), t.Window().Fido()->MarkRect(0)); },
     [](KeyBusy& t) { EXPECT_EQ(t.Window().Fido()->List()->GetItemCount(), 1); }},
    // The fingerprint page (the maker's commands; one fingerprint).
    {"Continue", "fido21-fp", "pinSet=1 fpEnrolled=1", nullptr, W::kIdTileFingerprint, nullptr,
     [](KeyBusy& t) { KeyBusy::Click(t.Window().Fingerprint(), FPProcess::kIdContinue); },
     [](KeyBusy& t) { EXPECT_EQ(t.Window().Fingerprint()->View(), FPProcess::kViewNotice); }},
    {"AddFingerprint", "fido21-fp", "pinSet=1 fpEnrolled=1",
     [](KeyBusy& t) { t.FingerprintList(); }, W::kIdTileFingerprint, nullptr,
     [](KeyBusy& t) { KeyBusy::Click(t.Window().Fingerprint(), FPProcess::kIdAdd); }, nullptr},
    {"VerifyFingerprint", "fido21-fp", "pinSet=1 fpEnrolled=1",
     [](KeyBusy& t) { t.FingerprintList(); }, W::kIdTileFingerprint, nullptr,
     [](KeyBusy& t) { KeyBusy::Click(t.Window().Fingerprint(), FPProcess::kIdVerify); }, nullptr},
    {"RenameFingerprint", "fido21-fp", "pinSet=1 fpEnrolled=1",
     [](KeyBusy& t) { t.FingerprintList(); }, W::kIdTileFingerprint,
     [](KeyBusy& t) {
         FPProcess* page = t.Window().Fingerprint();
         QTest::mouseDClick(page->List(), Qt::LeftButton, {}, page->NameRect(0).center());
         ASSERT_TRUE(page->RenameEdit()->isVisible());
         page->RenameEdit()->selectAll();
         QTest::keyClicks(page->RenameEdit(), "Thumb");
     },
     [](KeyBusy& t) { QTest::keyClick(t.Window().Fingerprint()->RenameEdit(), Qt::Key_Return); },
     nullptr},
    {"DeleteFingerprint", "fido21-fp", "pinSet=1 fpEnrolled=1",
     [](KeyBusy& t) { t.FingerprintList(); }, W::kIdTileFingerprint, nullptr,
     [](KeyBusy& t) {
         ClickMark(t.Window().Fingerprint()->List(), t.Window().Fingerprint()->MarkRect(0));
     },
     [](KeyBusy& t) { EXPECT_EQ(t.Window().Fingerprint()->List()->GetItemCount(), 1); }},
    // The HOTP page.
    {"ConfigureHotp", "fido21", "hotpConfigured=1", nullptr, W::kIdTileHotp, nullptr,
     [](KeyBusy& t) { KeyBusy::Click(t.Window().Hotp(), OTPProcess::kIdConfigure); }, nullptr},
    {"DeleteHotp", "fido21", "hotpConfigured=1", nullptr, W::kIdTileHotp, nullptr,
     [](KeyBusy& t) { KeyBusy::Click(t.Window().Hotp(), OTPProcess::kIdDelete); },
     [](KeyBusy& t) {
         EXPECT_TRUE(
             tw::GetDlgItem<CButtonEx>(t.Window().Hotp(), OTPProcess::kIdDelete)->isEnabled());
     }},
    {"NumericKeypad", "fido21", "hotpConfigured=1", nullptr, W::kIdTileHotp, nullptr,
     [](KeyBusy& t) {
         tw::GetDlgItem<QCheckBox>(t.Window().Hotp(), OTPProcess::kIdKeypad)->click();
     },
     [](KeyBusy& t) {
         EXPECT_FALSE(
             tw::GetDlgItem<QCheckBox>(t.Window().Hotp(), OTPProcess::kIdKeypad)->isChecked());
     }},
    // The settings page: the user's choice is kept for the next try.
    {"SaveSettings", "fido21", "ccidSwitch=1", nullptr, W::kIdTileSettings,
     [](KeyBusy& t) {
         if (t.Window().Settings()->CcidOn())
             KeyBusy::Click(t.Window().Settings(), SettingProcess::kIdCcidBox);
     },
     [](KeyBusy& t) { KeyBusy::Click(t.Window().Settings(), SettingProcess::kIdSave); },
     [](KeyBusy& t) {
         EXPECT_FALSE(t.Window().Settings()->CcidOn());
         EXPECT_EQ(g_bSettingDevice, 0u);
     }},
    // The TOTP page's own other actions.
    {"AddAccount", "fido21", "", nullptr, W::kIdTileTotp, nullptr,
     [](KeyBusy& t) { KeyBusy::Click(t.Window().Totp(), CTOTPProcess::kIdAdd); }, nullptr},
    {"DeleteAccount", "fido21", "", nullptr, W::kIdTileTotp,
     [](KeyBusy& t) { KeyBusy::Click(t.Window().Totp(), CTOTPProcess::kIdCard1); },
     [](KeyBusy& t) { KeyBusy::Click(t.Window().Totp(), CTOTPProcess::kIdDelete); }, nullptr},
    {"SecondCode", "fido21", "",
     [](KeyBusy& t) {
         // A second card whose code waits for the button too.
         t.Key(std::string("account k name=t issuer=C totp=1 button=1 secret=") +
               OtpFixture::kRfcHex);
     },
     W::kIdTileTotp, nullptr,
     [](KeyBusy& t) { KeyBusy::DoubleClick(t.Window().Totp(), CTOTPProcess::kIdCard1 + 1); },
     nullptr},
};

INSTANTIATE_TEST_SUITE_P(EveryAction, KeyBusy, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<BusyCase>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
