// The FIDO page in the real window against a simulated key process: setting
// and changing the PIN with every refusal, the reset's four endings, the
// passkeys behind the PIN, and the key pulled inside each of the page's
// dialogs. Independent host stack: python-fido2 makes passkeys and checks
// the PIN the page set.
#include <gtest/gtest.h>

#include <QTest>

#include "FidoPageFixture.h"
#include "UiTestSupport.h"
#include "app/dialogs/CFPConfirm.h"
#include "app/dialogs/CPasskeyDetail.h"
#include "app/dialogs/CVerifyPIN.h"
#include "app/dialogs/FIDOSetPin.h"
#include "app/monitor/ProcessGlobals.h"
#include "app/pages/FidoProcess.h"
#include "app/window/CTokenWardenDlg.h"
#include "ui/CButtonEx.h"
#include "ui/CMyListCtrl.h"

namespace {

using W = CTokenWardenDlg;

// Each constant is the whole text the set-PIN dialog's MessageText must equal for one refusal;
// kLength6 and kLength8 differ only in the minimum they quote, which the first test ties to the
// key's minimum (6) and to its complex-PIN status (8).
const QString kLength6 = QStringLiteral(
    "Set PIN failed: Insufficient Length\nThis security key requires a minimum of 6 digit of PIN.");
const QString kLength8 = QStringLiteral(
    "Set PIN failed: Insufficient Length\nThis security key requires a minimum of 8 digit of PIN.");
const QString kTooSimple =
    QStringLiteral("Set PIN failed: PIN is Too Simple\nPlease enter a PIN meeting");
const QString kTooLong = QStringLiteral(
    "Set PIN failed: PIN is Too Long\nThis security key accepts a PIN of at most 63 bytes.");
// The mismatch text comes first in the tries below, with two six-digit PINs that differ in their
// last digit, so no length or simplicity rule can be what refuses them.
const QString kMismatch = QStringLiteral(
    "Set PIN failed: Mis-match Pins\nThe PINs you entered do not match. Please re-enter PINs "
    "and ensure they are identical.");

// The fixture supplies the window, the simulated key and the scripting helpers; this class only
// adds a shorthand that posts a click on one of the FIDO page's own buttons.
class FidoPage : public PageFixture {
  protected:
    // Posts a click on the page's button `id`.
    void PressButton(int id) { PressLater(Fido(), id); }
};

// The key's complex-PIN status (8) is above its minimum (6): a PIN that is
// not all digits needs 8 characters, one of digits only the key's 6.
TEST_F(FidoPage, SetPinRefusesEachBadPinWithItsTextAndSetsAGoodOne) {
    // The settings string configures the simulated key as it connects; the globals asserted just
    // below show that the window read both values from it.
    Connect("fido21", "minPin=6 complexPin=8");
    ShowPage(W::kIdTileFido);
    ASSERT_EQ(window->CurrentPage(), W::kPageFido);
    ASSERT_EQ(g_u4MinPinLen, 6u);
    ASSERT_EQ(g_u4ComplexPinStatus, 8u);
    // PinFlag 0 is the page's "no PIN yet" state, which is why the passkeys button is refused in
    // the script's first step.
    EXPECT_EQ(Fido()->PinFlag(), 0);
    const QString good = QStringLiteral("Qx7#pL9v");
    struct Try {
        QString pin, confirm, text;
    };
    // Each try should trip exactly one rule. For example, "38190" is five digits, one under the
    // minimum of 6, and "Qx7#pL9" is seven characters with non-digits, so it falls under the
    // complex-PIN status of 8 even though it passes 6.
    const Try tries[] = {
        {"381904", "381905", kMismatch},
        {"38190", "38190", kLength6},
        {"123456", "123456", kTooSimple},
        {"911119", "911119", kTooSimple},
        {"123321", "123321", kTooSimple},
        // Longer than the key's minimum, shorter than the complex status.
        {"Qx7#pL9", "Qx7#pL9", kLength8},
        {"abcdefgh", "abcdefgh", kTooSimple},
        // A password manager's 64 characters: refused, not cut to the key's 63.
        {QString(64, '7'), QString(64, '7'), kTooLong},
    };
    // Every PIN the test will type goes into `typed` before the script runs, the refused tries and
    // the good PIN alike.
    for (const Try& t : tries) typed.push_back(t.pin.toStdString());
    typed.push_back(good.toStdString());

    // The pointer is filled in by the "set-PIN dialog" step's predicate and captured by reference,
    // so the try steps added after it see the dialog once the script reaches them.
    FIDOSetPin* dialog = nullptr;
    UiScript script;
    script.Do("passkeys without a PIN", [&] { PressButton(FidoProcess::kIdPasskeys); })
        .Step("refused", Said("Please set PIN first"))
        .Do("set PIN", [&] { PressButton(FidoProcess::kIdPin); })
        .Step("set-PIN dialog", [&] { return (dialog = Modal<FIDOSetPin>()) != nullptr; });
    // `t` is captured by value because the steps run later, in script.Run, not while this loop
    // runs.
    for (const Try& t : tries)
        script.Do(t.text.toStdString(), [&dialog, t] {
            TypeInto(Item<QLineEdit>(dialog, FIDOSetPin::kIdNewEdit), t.pin);
            TypeInto(Item<QLineEdit>(dialog, FIDOSetPin::kIdConfirmEdit), t.confirm);
            // ClickOn is a direct click. The refusal text is checked on the very next line, so the
            // dialog must have written its message by the time the click returns.
            ClickOn(Item<CButtonEx>(dialog, FIDOSetPin::kIdSetPin));
            EXPECT_EQ(dialog->MessageText(), t.text) << t.pin.toStdString();
            // The rules link is expected only with the too-simple refusal; every other refusal
            // must leave it hidden.
            EXPECT_EQ(dialog->IsRulesLinkShown(), t.text == kTooSimple);
        });
    script
        .Do("a good PIN",
            [&] {
                TypeInto(Item<QLineEdit>(dialog, FIDOSetPin::kIdNewEdit), good);
                TypeInto(Item<QLineEdit>(dialog, FIDOSetPin::kIdConfirmEdit), good);
                // The good PIN's click is posted with PressLater instead, and the success message
                // it produces is awaited by the "set" step that follows.
                PressLater(dialog, FIDOSetPin::kIdSetPin);
            })
        .Step("set", Said("Set PIN successfully!"));
    // If the script fails, Stuck() says which step it stopped at.
    ASSERT_TRUE(script.Run()) << script.Stuck();
    EXPECT_EQ(messages.back().title, "Set PIN");
    EXPECT_EQ(Fido()->PinFlag(), 1);
    EXPECT_EQ(g_blkDevInfo.m_u1PinSet, 1);
    EXPECT_EQ(KeyField("pinSet"), "true");
    // The key records a length of 8, the length of "Qx7#pL9v".
    EXPECT_EQ(KeyField("pinLength"), "8");
    // Another host gets a token with the PIN the page set.
    EXPECT_NE(PyFido2("token:" + good.toStdString()).find("0.token=ok"), std::string::npos);
}

// A key whose complex-PIN status (70) asks for more than the longest PIN a
// key takes (63 bytes): the page asks for 63 characters, and a PIN of 63
// is set on the key.
TEST_F(FidoPage, AComplexPinLengthBeyondTheLongestPinAsksForTheLongest) {
    // A status of 70 is larger than the 63-byte maximum PIN the earlier too-long refusal quotes,
    // so this test checks which of the two limits the page applies.
    Connect("fido21", "complexPin=70");
    ShowPage(W::kIdTileFido);
    ASSERT_EQ(g_u4ComplexPinStatus, 70u);
    // Repeating the 8-character PIN 8 times gives 64 characters; left(63) cuts it to exactly 63,
    // and `shorter` is one character under that.
    const QString longest = QStringLiteral("Qx7#pL9v").repeated(8).left(63);
    const QString shorter = longest.left(62);
    typed = {shorter.toStdString(), longest.toStdString()};

    FIDOSetPin* dialog = nullptr;
    UiScript script;
    script.Do("set PIN", [&] { PressButton(FidoProcess::kIdPin); })
        .Step("set-PIN dialog", [&] { return (dialog = Modal<FIDOSetPin>()) != nullptr; })
        .Do("62 characters",
            [&] {
                TypeInto(Item<QLineEdit>(dialog, FIDOSetPin::kIdNewEdit), shorter);
                TypeInto(Item<QLineEdit>(dialog, FIDOSetPin::kIdConfirmEdit), shorter);
                ClickOn(Item<CButtonEx>(dialog, FIDOSetPin::kIdSetPin));
                // The refusal quotes 63, not the key's 70, so the page's minimum is capped at the
                // longest PIN a key accepts.
                EXPECT_EQ(dialog->MessageText(),
                          "Set PIN failed: Insufficient Length\nThis security key requires a "
                          "minimum of 63 digit of PIN.");
            })
        .Do("63 characters",
            [&] {
                TypeInto(Item<QLineEdit>(dialog, FIDOSetPin::kIdNewEdit), longest);
                TypeInto(Item<QLineEdit>(dialog, FIDOSetPin::kIdConfirmEdit), longest);
                PressLater(dialog, FIDOSetPin::kIdSetPin);
            })
        .Step("set", Said("Set PIN successfully!"));
    ASSERT_TRUE(script.Run()) << script.Stuck();
    EXPECT_EQ(KeyField("pinSet"), "true");
    EXPECT_EQ(KeyField("pinLength"), "63");
}

// Another program sets a PIN while the page still offers to set one: the
// key's refusal turns the page to Change PIN and says why, and the change
// then works with the other program's PIN.
TEST_F(FidoPage, SetPinOnAKeyGivenAPinMeanwhileTurnsThePageToChangePin) {
    // The key starts with no PIN, so on connecting the page offers Set PIN.
    Connect("fido21", "");
    ShowPage(W::kIdTileFido);
    ASSERT_EQ(Fido()->PinFlag(), 0);
    const QString theirs = QStringLiteral("Their-pin-1");
    const QString mine = QStringLiteral("Mine-pin-22");
    typed = {theirs.toStdString(), mine.toStdString()};
    // The PIN is set by python-fido2 outside the window, so the page's own flag stays as it was
    // read at connect time.
    const std::string set = PyFido2WhileStill("set:" + theirs.toStdString());
    ASSERT_NE(set.find("0.set=ok"), std::string::npos) << set;
    ASSERT_EQ(KeyField("pinSet"), "true");
    EXPECT_EQ(Fido()->PinFlag(), 0);  // read when the key connected

    UiScript script;
    // This three-argument Step form waits for the predicate and then runs the action once it
    // holds.
    script.Do("set PIN", [&] { PressButton(FidoProcess::kIdPin); })
        .Step(
            "set-PIN dialog", [] { return Modal<FIDOSetPin>() != nullptr; },
            [&] {
                auto* dialog = Modal<FIDOSetPin>();
                TypeInto(Item<QLineEdit>(dialog, FIDOSetPin::kIdNewEdit), mine);
                TypeInto(Item<QLineEdit>(dialog, FIDOSetPin::kIdConfirmEdit), mine);
                PressLater(dialog, FIDOSetPin::kIdSetPin);
            })
        .Step("told", Said("PIN has already been set!\nPlease use Change PIN instead."),
              [&] {
                  // Once the key refuses, the page must flip its flag and the device info to "PIN
                  // set". That way the next press of the same button opens the change-PIN dialog
                  // instead.
                  EXPECT_EQ(messages.back().title, "Error");
                  EXPECT_EQ(Fido()->PinFlag(), 1);
                  EXPECT_EQ(g_blkDevInfo.m_u1PinSet, 1);
                  PressButton(FidoProcess::kIdPin);
              })
        .Step(
            "change-PIN dialog", [] { return Modal<FIDOChangePin>() != nullptr; },
            [&] {
                auto* dialog = Modal<FIDOChangePin>();
                TypeInto(Item<QLineEdit>(dialog, FIDOChangePin::kIdCurrentEdit), theirs);
                TypeInto(Item<QLineEdit>(dialog, FIDOChangePin::kIdNewEdit), mine);
                TypeInto(Item<QLineEdit>(dialog, FIDOChangePin::kIdConfirmEdit), mine);
                PressLater(dialog, FIDOChangePin::kIdChange);
            })
        .Step("changed", Said("Change PIN successfully!"));
    ASSERT_TRUE(script.Run()) << script.Stuck();
    // The refusal is reported only in the change-PIN wording. The generic set-PIN failure message
    // is never shown.
    EXPECT_EQ(MessagesWith("Set PIN failed!"), 0);
    const std::string token = PyFido2WhileStill("token:" + mine.toStdString());
    EXPECT_NE(token.find("0.token=ok"), std::string::npos) << token;
}

// Two wrong PINs are each refused as invalid, and the third blocks the key until a replug. After
// the replug, the right current PIN changes the PIN.
TEST_F(FidoPage, ChangePinWrongThreeTimesThenRightAfterReplugging) {
    Connect("fido21", "pin=Old-pin-1");
    ShowPage(W::kIdTileFido);
    ASSERT_EQ(Fido()->PinFlag(), 1);
    const QString fresh = QStringLiteral("N3w-pin-x");
    typed = {"Old-pin-1", "wrong-1", "wrong-2", "wrong-3", fresh.toStdString()};
    const QString invalid = QStringLiteral("PIN invalid!");
    const QString blocked =
        QStringLiteral("PIN has failed more than 3 times,please unplug and try again!");

    // The lambda adds the open, type and press steps for one change attempt to whichever script it
    // is given. `fresh` is captured by value so each step keeps its own copy.
    auto change = [this, fresh](UiScript& script, const QString& current) {
        script.Do("change PIN", [this] { PressButton(FidoProcess::kIdPin); })
            .Step("change-PIN dialog", [] { return Modal<FIDOChangePin>() != nullptr; })
            .Do("type", [current, fresh] {
                auto* dialog = Modal<FIDOChangePin>();
                TypeInto(Item<QLineEdit>(dialog, FIDOChangePin::kIdCurrentEdit), current);
                TypeInto(Item<QLineEdit>(dialog, FIDOChangePin::kIdNewEdit), fresh);
                TypeInto(Item<QLineEdit>(dialog, FIDOChangePin::kIdConfirmEdit), fresh);
                PressLater(dialog, FIDOChangePin::kIdChange);
            });
    };
    UiScript wrong;
    change(wrong, "wrong-1");
    // The second argument to Said is how many times the text has been seen so far, so the second
    // wrong PIN waits for a count of 2.
    wrong.Step("first", Said(invalid, 1));
    change(wrong, "wrong-2");
    wrong.Step("second", Said(invalid, 2));
    change(wrong, "wrong-3");
    wrong.Step("third", Said(blocked, 1));
    ASSERT_TRUE(wrong.Run()) << wrong.Stuck();
    // After the third wrong PIN, the simulated key itself reports that it needs a power cycle, not
    // just the page's message.
    EXPECT_EQ(KeyField("powerCycleNeeded"), "true");

    // During the replug the window first drops back to the product page, and it must reconnect
    // before the FIDO page is shown again.
    ASSERT_EQ(Ctl("replug k"), "ok");
    ASSERT_TRUE(WaitUntil([&] { return window->CurrentPage() == W::kPageProduct; }));
    ASSERT_TRUE(WaitConnected());
    ShowPage(W::kIdTileFido);
    // The flag is cleared here so that the check after the change proves the change itself set it.
    g_bFpListStale = 0;
    UiScript right;
    change(right, "Old-pin-1");
    right.Step("changed", Said("Change PIN successfully!"));
    ASSERT_TRUE(right.Run()) << right.Stuck();
    EXPECT_EQ(g_bFpListStale, 1u);  // the fingerprint page asks again
    EXPECT_NE(PyFido2("token:" + fresh.toStdString()).find("0.token=ok"), std::string::npos);
}

// One key goes through all four endings in a row: touched, too late after power-up, never touched,
// and cancelled by the close box.
TEST_F(FidoPage, ResetTouchedTooLateUntouchedAndCancelled) {
    Connect("fido21", "pin=1234");
    ShowPage(W::kIdTileFido);
    // The reset window is set wide here so that uptime does not get in the way of the touched
    // case.
    ASSERT_EQ(Ctl("resetwindow k 600000"), "ok");
    // Each reset attempt in this test opens with the same two steps: press Reset, then wait for
    // the touch dialog's prompt.
    auto reset = [this](UiScript& script) {
        script.Do("reset", [this] { PressButton(FidoProcess::kIdReset); })
            .Step("the touch dialog", [] {
                auto* touch = Modal<CFPConfirm>();
                return touch && touch->Prompt() == "Please press the button!";
            });
    };
    // Touched.
    UiScript touched;
    reset(touched);
    // The press is sent only once the key reports that it is waiting for a touch. A press any
    // earlier would not count as the touch the reset waits for.
    touched.Step(
        "the key waits", [&] { return KeyField("waitingTouch") == "true"; },
        [&] { Ctl("press k"); });
    touched.Step("reset", Said("Reset device successfully!"));
    ASSERT_TRUE(touched.Run()) << touched.Stuck();
    // The first message is the warning the fixture answered to let the reset go ahead.
    EXPECT_EQ(messages[0].title, "Reset Device");  // the warning, answered
    EXPECT_TRUE(messages[0].text.startsWith("Warning!\nAll FIDO related settings"));
    EXPECT_EQ(KeyField("pinSet"), "false");
    EXPECT_EQ(Fido()->PinFlag(), 0);
    EXPECT_EQ(g_bFpListStale, 1u);
    // The device path length is nonzero, meaning the window read the key's information again after
    // the reset.
    EXPECT_NE(g_blkDevInfo.m_u4DevPathLen, 0u);  // read again, still a key
    EXPECT_EQ(window->StatusText(), "    Product Info");

    // Too late after power-up.
    ASSERT_EQ(Ctl("resetwindow k 10000"), "ok");
    ASSERT_EQ(Ctl("uptime k 11000"), "ok");
    UiScript late;
    late.Do("reset", [this] { PressButton(FidoProcess::kIdReset); })
        .Step("refused", Said("Please reset within 10 seconds of powering up of the device!"));
    ASSERT_TRUE(late.Run()) << late.Stuck();

    // Nobody touches it.
    ASSERT_EQ(Ctl("resetwindow k 600000"), "ok");
    // The touch timeout is set short so the key gives up without a press, and the page reports
    // "Time out!".
    ASSERT_EQ(Ctl("timeout k 300"), "ok");
    UiScript untouched;
    reset(untouched);
    untouched.Step("timed out", Said("Time out!"));
    ASSERT_TRUE(untouched.Run()) << untouched.Stuck();

    // Cancelled by the close box: the key stops waiting, the worker is joined.
    ASSERT_EQ(Ctl("timeout k 30000"), "ok");
    UiScript cancelled;
    reset(cancelled);
    cancelled.Step(
        "the key waits", [&] { return KeyField("waitingTouch") == "true"; },
        [] {
            auto* touch = Modal<CFPConfirm>();
            // The click is posted with Later rather than made while the step's action is still
            // running.
            Later([touch] {
                QTest::mouseClick(touch, Qt::LeftButton, {}, touch->CloseBoxRect().center());
            });
        });
    cancelled.Step("failed", Said("Reset device failed!"));
    ASSERT_TRUE(cancelled.Run()) << cancelled.Stuck();
    EXPECT_EQ(KeyField("waitingTouch"), "false");
    // A nonzero cancel count shows the close box reached the key, not just the dialog.
    EXPECT_NE(KeyField("cancels"), "0");
    EXPECT_EQ(messages.back().title, "Error");
}

// Closing the window while the key waits for a touch must cancel that wait and end cleanly, with
// no error shown afterwards.
TEST_F(FidoPage, ClosingTheWindowMidResetStopsTheKeyWaitingAndJoins) {
    Connect("fido21", "");
    ShowPage(W::kIdTileFido);
    ASSERT_EQ(Ctl("resetwindow k 600000"), "ok");
    UiScript script;
    script.Do("reset", [this] { PressButton(FidoProcess::kIdReset); })
        .Step(
            "the key waits",
            [&] { return Modal<CFPConfirm>() && KeyField("waitingTouch") == "true"; },
            [&] { Later([&] { window->close(); }); })
        .Step("closed", [&] { return window->IsShutDown() && Modal<QDialog>() == nullptr; });
    ASSERT_TRUE(script.Run()) << script.Stuck();
    EXPECT_EQ(KeyField("waitingTouch"), "false");
    EXPECT_NE(KeyField("cancels"), "0");
    EXPECT_EQ(MessagesWith("Reset device failed!"), 0);  // no word after the end
}

TEST_F(FidoPage, PasskeysBehindThePinDetailsAndTheDeleteMarkOfTheClickedRow) {
    // The passkeys are made through python-fido2 before Open, so the page finds them already on
    // the key.
    Plug("k", "fido21", "pid=0xF801 iface=1 pin=1234");
    const std::string made = MakePasskeys("1234", {"example.com:alice", "example.org:bob"});
    ASSERT_NE(made.find("1.make=ok"), std::string::npos) << made;
    Open();
    ShowPage(W::kIdTileFido);
    // The wrong PIN 9999 is typed first, then the right one, 1234.
    typed = {"1234", "9999"};
    FidoProcess* page = Fido();
    // The rows are found by their text, because the test does not assume the list order.
    int rowA = -1, rowB = -1;
    UiScript script;
    script.Do("passkeys", [&] { PressButton(FidoProcess::kIdPasskeys); })
        .Step(
            "PIN asked", [] { return Modal<CVerifyPIN>() != nullptr; }, [&] { EnterPin("9999"); })
        .Step("wrong PIN", Said("Enumeration credential failed\nPIN is invalid!"))
        .Do("again", [&] { PressButton(FidoProcess::kIdPasskeys); })
        .Step(
            "PIN asked", [] { return Modal<CVerifyPIN>() != nullptr; }, [&] { EnterPin("1234"); })
        .Step(
            "listed", [&] { return page->List()->GetItemCount() == 2; },
            [&] {
                EXPECT_EQ(page->View(), FidoProcess::kViewPasskeys);
                // "2/50 used" shows the count of passkeys against the key's capacity.
                EXPECT_EQ(page->UsageText(), "2/50 used");
                for (int row = 0; row < 2; ++row) {
                    const QString text = page->List()->GetItemText(row, FidoProcess::kColumnText);
                    if (text == "example.com\nalice(Alice)") rowA = row;
                    if (text == "example.org\nbob(Bob)") rowB = row;
                }
                ASSERT_TRUE(rowA >= 0 && rowB >= 0);
                // A click on A's text opens its details.
                const QPoint onA = page->List()->GetSubItemRect(rowA, 1).center();
                Later([page, onA] { ClickOn(page->List(), onA); });
            })
        .Step(
            "A's details", [] { return Modal<CPasskeyDetail>() != nullptr; },
            [&] {
                auto* detail = Modal<CPasskeyDetail>();
                EXPECT_EQ(detail->FieldText(CPasskeyDetail::kIdRp), "example.com");
                EXPECT_EQ(detail->FieldText(CPasskeyDetail::kIdUserName), "alice");
                EXPECT_EQ(detail->FieldText(CPasskeyDetail::kIdDisplayName), "Alice");
                EXPECT_EQ(detail->FieldText(CPasskeyDetail::kIdUserId), "616C696365");  // "alice"
                // The credential id is the 128 characters after "0.make=ok " in python-fido2's
                // report. The dialog's field is lowercased before the comparison.
                const std::string credA = made.substr(made.find("0.make=ok ") + 10, 128);
                EXPECT_EQ(detail->FieldText(CPasskeyDetail::kIdCredId).toLower().toStdString(),
                          credA);
                PressLater(detail, CPasskeyDetail::kIdOk);
            })
        .Step(
            "A selected", [&] { return Modal<QDialog>() == nullptr; },
            [&] {
                // Closing the details leaves A as the selected row.
                EXPECT_EQ(page->List()->GetSelectedItem(), rowA);
                // B's mark is clicked while A is still selected, so the delete must act on the
                // clicked row and not on the selection.
                const QPoint markB = page->MarkRect(rowB).center();
                Later([page, markB] { ClickOn(page->List(), markB); });
            })
        .Step(
            "PIN for the delete", [] { return Modal<CVerifyPIN>() != nullptr; },
            [&] { EnterPin("1234"); })
        .Step(
            "B deleted", [&] { return page->Credentials().count == 1; },
            [&] {
                EXPECT_EQ(page->List()->GetItemText(0, 1), "example.com\nalice(Alice)");
                EXPECT_EQ(page->UsageText(), "1/50 used");
            });
    ASSERT_TRUE(script.Run()) << script.Stuck();
    // The delete question is asked exactly once, for B.
    EXPECT_EQ(MessagesWith("\nDo you want to delete this credential?"), 1);
    const std::string left = PyFido2("list:1234");
    EXPECT_NE(left.find("0.list=ok 1 example.com/alice/"), std::string::npos) << left;
    // The busy flag is free again once the delete is done.
    EXPECT_EQ(g_bDevBusy, 0u);
    // Back: the main view again.
    ClickOn(Item<CButtonEx>(page, FidoProcess::kIdBack));
    EXPECT_EQ(page->View(), FidoProcess::kViewMain);
}

// The key pulled while each of the page's dialogs is open: the dialog
// closes, the window goes back to the product page, the busy flag is free,
// and no device call follows.
TEST_F(FidoPage, UnpluggedInsideEachDialog) {
    // Each case names the dialog, the key settings it needs, how to open the dialog, and how to
    // tell that it is open.
    struct Case {
        const char* label;
        const char* settings;
        bool passkey;       // a passkey on the key, the list shown
        QString leaveOpen;  // the message dialog the observer leaves open
        std::function<void(UiScript&)> open;
        std::function<bool()> isOpen;
    };
    // The delete-question case also waits for the busy flag to be set, so the key is pulled while
    // the delete holds the device.
    const Case cases[] = {
        {"set PIN", "", false, "",
         [&](UiScript& s) { s.Do("open", [&] { PressButton(FidoProcess::kIdPin); }); },
         [] { return Modal<FIDOSetPin>() != nullptr; }},
        {"change PIN", "pin=1234", false, "",
         [&](UiScript& s) { s.Do("open", [&] { PressButton(FidoProcess::kIdPin); }); },
         [] { return Modal<FIDOChangePin>() != nullptr; }},
        {"PIN entry", "pin=1234", false, "",
         [&](UiScript& s) { s.Do("open", [&] { PressButton(FidoProcess::kIdPasskeys); }); },
         [] { return Modal<CVerifyPIN>() != nullptr; }},
        {"reset question", "", false,
         "Warning!\nAll FIDO related settings and stored keys will "
         "be deleted and reset. OTP functions will not be affected.",
         [&](UiScript& s) { s.Do("open", [&] { PressButton(FidoProcess::kIdReset); }); },
         [] { return Modal<QDialog>() != nullptr; }},
        {"reset touch", "", false, "",
         [&](UiScript& s) { s.Do("open", [&] { PressButton(FidoProcess::kIdReset); }); },
         [&] { return Modal<CFPConfirm>() && KeyField("waitingTouch") == "true"; }},
        {"message", "", false, "Please set PIN first",
         [&](UiScript& s) { s.Do("open", [&] { PressButton(FidoProcess::kIdPasskeys); }); },
         [] { return Modal<QDialog>() != nullptr; }},
        {"passkey details", "pin=1234", true, "",
         [&](UiScript& s) {
             // The row's rectangle is computed inside the Do step because the passkey list exists
             // only once the earlier "listed" step has passed.
             s.Do("open", [&] {
                 const QPoint at = Fido()->List()->GetSubItemRect(0, 1).center();
                 Later([this, at] { ClickOn(Fido()->List(), at); });
             });
         },
         [] { return Modal<CPasskeyDetail>() != nullptr; }},
        {"delete question", "pin=1234", true, "\nDo you want to delete this credential?",
         [&](UiScript& s) {
             s.Do("open", [&] {
                 const QPoint at = Fido()->MarkRect(0).center();
                 Later([this, at] { ClickOn(Fido()->List(), at); });
             });
         },
         [&] { return Modal<QDialog>() != nullptr && g_bDevBusy == 1; }},
    };
    // The only PIN typed in any case is 1234.
    typed = {"1234"};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const QString leaveOpen = c.leaveOpen;
        // The observer leaves open only the message whose text equals leaveOpen (returning 0) and
        // answers every other message (returning 1). An empty leaveOpen matches only an empty
        // text.
        answer = [leaveOpen](const tw::MessageReport& r) { return r.text == leaveOpen ? 0 : 1; };
        // Each case plugs in a fresh key with its own settings, so no state carries over between
        // cases.
        Plug("k", "fido21", std::string("pid=0xF801 iface=1 ") + c.settings);
        if (c.passkey) {
            ASSERT_NE(MakePasskeys("1234", {"example.net:carol"}).find("0.make=ok"),
                      std::string::npos);
        }
        Open();
        // The wide reset window lets the reset-touch case reach the touch dialog.
        ASSERT_EQ(Ctl("resetwindow k 600000"), "ok");
        ShowPage(W::kIdTileFido);
        UiScript script;
        // The passkey cases first enter the PIN and wait for the list's single row before the
        // dialog under test is opened.
        if (c.passkey)
            script.Do("passkeys", [&] { PressButton(FidoProcess::kIdPasskeys); })
                .Step(
                    "PIN asked", [] { return Modal<CVerifyPIN>() != nullptr; },
                    [&] { EnterPin("1234"); })
                .Step("listed", [&] { return Fido()->List()->GetItemCount() == 1; });
        c.open(script);
        // The key is pulled as soon as the dialog is open. The case then waits for every dialog to
        // close, the device handle to clear and the window to return to the product page.
        script.Step("open", c.isOpen, [&] { Unplug(); }).Step("closed", [&] {
            return Modal<QDialog>() == nullptr && g_hDevice == 0 &&
                   window->CurrentPage() == W::kPageProduct;
        });
        ASSERT_TRUE(script.Run()) << script.Stuck();
        // The 400 ms wait gives any device call made after the unplug time to happen before calls
        // without a key are counted.
        QTest::qWait(400);
        EXPECT_EQ(calls->CallsWithoutKey(), 0) << calls->LastWithoutKey();
        EXPECT_EQ(g_bDevBusy, 0u);
        // After the unplug, the page is back on its main view with no credentials held.
        EXPECT_EQ(Fido()->View(), FidoProcess::kViewMain);
        EXPECT_EQ(Fido()->Credentials().count, 0u);
    }
}

}  // namespace
