// The fingerprint page in the real window against a simulated key process
// with a sensor: the notice without a PIN, adding with every progress text,
// a wrong finger, a matched finger on a key that gives no token for it (kept
// from the match, and asked again once the key refuses it), renaming in
// place, a full key, deleting, a slot another program took meanwhile, a
// change refused because another program took a PIN token, a change and a
// list read that meet another process's hold of the key's lock, the
// verification kept for its lifetime, and the key pulled inside each of the
// page's dialogs (mid-enrolment too).
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QTest>
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <thread>

#include "FidoPageFixture.h"
#include "KeyLockHolder.h"
#include "PageCalls.h"
#include "UiTestSupport.h"
#include "app/common/KeyTurn.h"
#include "app/dialogs/CFPAddAlias.h"
#include "app/dialogs/CFPConfirm.h"
#include "app/dialogs/CPostMsg.h"
#include "app/dialogs/CVerifyOpion.h"
#include "app/dialogs/CVerifyPIN.h"
#include "app/monitor/DeviceApiTable.h"
#include "app/monitor/ProcessGlobals.h"
#include "app/pages/FPProcess.h"
#include "app/window/CTokenWardenDlg.h"
#include "device/DevTypes.h"
#include "ui/CMyListCtrl.h"

namespace {

using W = CTokenWardenDlg;

const QString kTouch = QStringLiteral("Please touch the fingerprint sensor!");
// Samples an enrolment takes.
constexpr int kSamples = 4;
// Plugged into the keys with the maker's fingerprint commands here: see
// PacedFingers.
const std::string kHeld = " holdFingers=1";

// The changes the page makes to a key's fingerprints.
enum class FpChange { kDelete, kRename, kAdd };
// A change on a key of `model`.
struct ChangeCase {
    const char* name;
    const char* model;
    FpChange change;
    const char* refusal;  // what the page says when the key refuses it, if asked
};
void PrintTo(const ChangeCase& c, std::ostream* os) {
    *os << c.name;
}
std::string CaseName(const ::testing::TestParamInfo<ChangeCase>& info) {
    return info.param.name;
}

class FingerprintPage : public PageFixture {
  protected:
    FPProcess* Page() const { return Fingerprints(); }
    void PressButton(int id) { PressLater(Page(), id); }
    // Continues and chooses `option` (PIN or fingerprint) in the choice.
    void ContinueWith(UiScript& script, int option) {
        script.Do("continue", [this] { PressButton(FPProcess::kIdContinue); })
            .Step(
                "choice", [] { return Modal<CVerifyOpion>() != nullptr; },
                [option] { PressLater(Modal<CVerifyOpion>(), option); });
    }
    // Connects a sensor key and shows the fingerprint page.
    void OpenPage(const std::string& model, const std::string& settings) {
        Connect(model, settings);
        ShowPage(W::kIdTileFingerprint);
        ASSERT_EQ(window->CurrentPage(), W::kPageFingerprint);
    }
    // Opens the page on a key with a PIN and the fingerprints `named`
    // ({template id, name}), read with the device information where the key
    // lists them without a token; by default one with the maker's
    // fingerprint commands.
    void OpenPageWith(const std::vector<std::pair<int, std::string>>& named,
                      const std::string& model = "fido21-fp") {
        OpenPage(model, "pin=1234" + kHeld);
        for (const auto& [id, name] : named)
            ASSERT_EQ(Ctl("fingerprint k " + std::to_string(id) + " " + name), "ok");
        // Read again with the device information. The removal and the new
        // arrival each move the generation on, whether the window handles
        // them apart or together (then no moment without a key is seen).
        const uint32_t before = g_u4DevGeneration.load();
        ASSERT_EQ(Ctl("replug k"), "ok");
        ASSERT_TRUE(WaitUntil(
            [before] { return g_u4DevGeneration.load() - before >= 2 && g_hDevice != 0; }));
        ShowPage(W::kIdTileFingerprint);
    }
    // The PIN dialog is up; on the way, the PIN is chosen where the key with
    // fingerprints offers the choice.
    static bool PinAsked() {
        if (auto* choice = Modal<CVerifyOpion>()) {
            PressLater(choice, CVerifyOpion::kIdPinOption);
            return false;
        }
        return Modal<CVerifyPIN>() != nullptr;
    }
    // Continue with the PIN: the list view.
    void Continue(UiScript& script, const QString& pin) {
        script.Do("continue", [this] { PressButton(FPProcess::kIdContinue); })
            .Step("PIN asked", PinAsked, [this, pin] { EnterPin(pin); })
            .Step("list view", [this] { return Page()->View() == FPProcess::kViewList; });
    }
    // Puts a finger on the sensor once the key takes one (it refuses a finger
    // while nothing waits for it).
    void Finger(UiScript& script, const char* finger = "good") {
        script.Step(std::string("finger ") + finger,
                    [this, finger] { return Ctl(std::string("finger k ") + finger) == "ok"; });
    }
    // What an enrolment's dialog showed, from its opening on.
    struct Enrolment {
        QStringList prompts;
        int Steps() const {
            int n = 0;
            for (const QString& p : prompts) n += p.startsWith("Great,");
            return n;
        }
    };
    void WatchEnrolment(UiScript& script, const std::shared_ptr<Enrolment>& e) {
        script.Step(
            "touch dialog", [] { return Modal<CFPConfirm>() != nullptr; },
            [e] {
                auto* touch = Modal<CFPConfirm>();
                EXPECT_EQ(touch->Title(), "Add fingerprint");
                e->prompts << touch->Prompt();
                QObject::connect(touch, &CFPConfirm::promptChanged,
                                 [e](const QString& p) { e->prompts << p; });
            });
    }
    // Fingers as a person gives them: each once the dialog asks for the next
    // touch. The dialog reads the key's progress every 100 ms at best: a key
    // with the maker's commands shows a step only for a while, so here it
    // holds fingers (holdFingers=1) and each finger stays on the sensor until
    // the dialog has counted it, however late the dialog reads; `liftLast`
    // lifts the last one too (a fourth sample ends the enrolment at its lift,
    // with no text of its own). A CTAP 2.1 key counts its samples.
    void PacedFingers(UiScript& script, const std::shared_ptr<Enrolment>& e, int count,
                      bool liftLast = true) {
        const bool held = g_blkDevInfo.m_u1Ctap21Bio != 1;
        for (int i = 0; i < count; ++i) {
            script.Step("ready for finger " + std::to_string(i + 1),
                        [e, i] { return e->Steps() == i && e->prompts.last() == kTouch; });
            Finger(script);
            if (!held || (i + 1 == count && !liftLast)) continue;
            if (i + 1 < kSamples)
                script.Step("finger " + std::to_string(i + 1) + " counted",
                            [e, i] { return e->Steps() == i + 1; });
            script.Step("lift", [this] { return Ctl("lift k") == "ok"; });
        }
    }
    int Rows() const { return Page()->List()->GetItemCount(); }
    QString Row(int row) const { return Page()->List()->GetItemText(row, 0); }
    int RowOf(const QString& name) const {
        for (int row = 0; row < Rows(); ++row)
            if (Row(row) == name) return row;
        return -1;
    }
    // Renames the row named `from` in place, committed with Enter.
    void Rename(const QString& from, const QString& to) {
        QTest::mouseDClick(Page()->List(), Qt::LeftButton, {},
                           Page()->NameRect(RowOf(from)).center());
        FpRenameEdit* edit = Page()->RenameEdit();
        edit->setText(to);
        Later([edit] { QTest::keyClick(edit, Qt::Key_Return); });
    }
    // Clicks the delete mark of the row named `name`.
    void DeleteRow(const QString& name) {
        const QPoint at = Page()->MarkRect(RowOf(name)).center();
        Later([this, at] { ClickOn(Page()->List(), at); });
    }
    // On the list of "Left" and "Right": deletes "Left", renames "Right"
    // "Thumb", or starts adding one.
    void StartChange(FpChange change) {
        if (change == FpChange::kDelete) DeleteRow("Left");
        if (change == FpChange::kRename) Rename("Right", "Thumb");
        if (change == FpChange::kAdd) PressButton(FPProcess::kIdAdd);
    }
    // The key holds what StartChange began: "Left" gone, "Thumb" there, or
    // an enrolment that ended in "All Set!".
    void ExpectMade(FpChange change, const Enrolment& enrolment) {
        const std::string templates = KeyField("templates");
        if (change == FpChange::kDelete)
            EXPECT_EQ(templates.find("Left"), std::string::npos) << templates;
        if (change == FpChange::kRename)
            EXPECT_NE(templates.find("\"Thumb\""), std::string::npos) << templates;
        if (change == FpChange::kAdd) EXPECT_EQ(enrolment.prompts.last(), "All Set!");
    }
    // `real`, with `seen` given each result.
    template <typename Call>
    static Call Watched(Call real, const std::function<void(uint32_t)>& seen) {
        return [real, seen](auto... args) {
            const uint32_t r = real(args...);
            seen(r);
            return r;
        };
    }
    // The device API, with `seen` given the result of every call that
    // changes the key's fingerprints (a delete, a rename, an enrolment on
    // the touch dialog's worker).
    static DeviceApiTable WatchingChanges(std::function<void(uint32_t)> seen) {
        DeviceApiTable table = *CurrentDeviceApi();
        table.FidoFpDelete = Watched(table.FidoFpDelete, seen);
        table.FidoFpRename = Watched(table.FidoFpRename, seen);
        table.FidoFpEnroll = Watched(table.FidoFpEnroll, seen);
        return table;
    }
    // The page's verification runs on a clock the test moves.
    std::shared_ptr<qint64> PageClock() {
        auto now = std::make_shared<qint64>(0);
        Page()->Verification().SetClock([now] { return *now; });
        return now;
    }
};

TEST_F(FingerprintPage, WithoutAPinTheNoticeWarns) {
    OpenPage("fido21-fp", "");
    EXPECT_EQ(Page()->View(), FPProcess::kViewNotice);
    UiScript script;
    script.Do("continue", [this] { PressButton(FPProcess::kIdContinue); })
        .Step("warned", Said("PIN must be set before fingerprint management!"));
    ASSERT_TRUE(script.Run()) << script.Stuck();
    EXPECT_EQ(messages.back().title, "Warrning");
    EXPECT_EQ(Page()->View(), FPProcess::kViewNotice);
}

struct AddCase {
    const char* name;
    const char* model;
    bool named;      // the maker's keys ask for a name first
    bool lateReads;  // a busy machine: the dialog reads the key's progress late
};
void PrintTo(const AddCase& c, std::ostream* os) {
    *os << c.name;
}

class FingerprintAdd : public FingerprintPage, public ::testing::WithParamInterface<AddCase> {};

TEST_P(FingerprintAdd, EveryProgressTextDownToAllSet) {
    OpenPage(GetParam().model, "pin=1234" + kHeld);
    typed = {"1234"};
    // Each read of the progress comes later than the key shows a step for.
    DeviceApiTable table = *CurrentDeviceApi();
    if (GetParam().lateReads)
        table.FidoFpGetEnrollState = [real = table.FidoFpGetEnrollState](uint32_t h,
                                                                         uint8_t* state) {
            std::this_thread::sleep_for(std::chrono::milliseconds(600));
            return real(h, state);
        };
    const ScopedDeviceApi scope(std::move(table));
    auto enrolment = std::make_shared<Enrolment>();
    UiScript script;
    Continue(script, "1234");
    script.Step(
        "empty list", [this] { return Rows() == 0; }, [this] { PressButton(FPProcess::kIdAdd); });
    if (GetParam().named)
        script.Step(
            "name asked", [] { return Modal<CFPAddAlias>() != nullptr; },
            [] {
                auto* alias = Modal<CFPAddAlias>();
                EXPECT_EQ(Item<QLineEdit>(alias, CFPAddAlias::kIdName)->text(), "Fingerprint 1");
                PressLater(alias, CFPAddAlias::kIdNext);
            });
    WatchEnrolment(script, enrolment);
    PacedFingers(script, enrolment, 4);
    script.Step("listed", [this] { return Modal<QDialog>() == nullptr && Rows() == 1; });
    ASSERT_TRUE(script.Run(30000)) << script.Stuck();
    // Each step's text, in order, down to "All Set!".
    const QStringList steps = {"Great,touch the sensor 3 more times!",
                               "Great,touch the sensor 2 more times!",
                               "Great,touch the sensor 1 more time!", "All Set!"};
    const QStringList& prompts = enrolment->prompts;
    int at = 0;
    for (const QString& p : prompts)
        if (at < steps.size() && p == steps[at]) ++at;
    EXPECT_EQ(at, steps.size()) << prompts.join(" | ").toStdString();
    EXPECT_EQ(prompts.first(), kTouch);
    EXPECT_EQ(prompts.last(), "All Set!");
    if (GetParam().named) {
        EXPECT_EQ(Row(0), "Fingerprint 1");
    }
    EXPECT_EQ(g_blkDevInfo.m_u1FpEnrolled, 1);
    EXPECT_EQ(g_bDevBusy, 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Dialects, FingerprintAdd,
    ::testing::Values(AddCase{"MakersCommands", "fido21-fp", true, false},
                      AddCase{"Ctap21Bio", "fido21-bio", false, false},
                      AddCase{"MakersCommandsReadLate", "fido21-fp", true, true},
                      AddCase{"Ctap21BioReadLate", "fido21-bio", false, true}),
    [](const ::testing::TestParamInfo<AddCase>& info) { return std::string(info.param.name); });

TEST_F(FingerprintPage, WrongFingerRenameWithEnterAndDeleteByItsName) {
    ASSERT_NO_FATAL_FAILURE(OpenPageWith({{3, "Left"}, {7, "Right"}}));
    typed = {"1234"};
    int rowRight = -1;
    UiScript script;
    Continue(script, "1234");
    script.Step(
        "two listed", [this] { return Rows() == 2; },
        [&] {
            rowRight = Row(0) == "Right" ? 0 : 1;
            // Verify: a finger the key does not know.
            PressButton(FPProcess::kIdVerify);
        });
    script.Step("verify dialog", [] { return Modal<CFPConfirm>() != nullptr; });
    Finger(script, "bad");
    script.Step("retries told", [] {
        auto* touch = Modal<CFPConfirm>();
        return touch && touch->Prompt().startsWith("Fingerprint is incorrect.\nYou have ");
    });
    script.Step(
        "closed", [] { return Modal<QDialog>() == nullptr; },
        [&] {
            // Rename "Right" in place, committed with Enter.
            const QPoint at = Page()->NameRect(rowRight).center();
            QTest::mouseDClick(Page()->List(), Qt::LeftButton, {}, at);
            FpRenameEdit* edit = Page()->RenameEdit();
            EXPECT_TRUE(edit->isVisible());
            EXPECT_EQ(edit->selectedText(), "Right");
            QTest::keyClicks(edit, "Index");
            Later([edit] { QTest::keyClick(edit, Qt::Key_Return); });
        });
    // The failed verification cleared the token: the rename asks again.
    script.Step("PIN asked", PinAsked, [&] { EnterPin("1234"); });
    script.Step(
        "renamed",
        [&] { return Modal<QDialog>() == nullptr && (Row(0) == "Index" || Row(1) == "Index"); },
        [&] {
            EXPECT_FALSE(Page()->RenameEdit()->isVisible());
            // Delete "Left" by its mark; the question names it.
            const int rowLeft = Row(0) == "Left" ? 0 : 1;
            const QPoint at = Page()->MarkRect(rowLeft).center();
            Later([this, at] { ClickOn(Page()->List(), at); });
        });
    script.Step("deleted", [this] { return Modal<QDialog>() == nullptr && Rows() == 1; });
    ASSERT_TRUE(script.Run(30000)) << script.Stuck();
    EXPECT_EQ(Row(0), "Index");
    EXPECT_EQ(MessagesWith("\nDo you want to delete \"Left\"?"), 1);
    EXPECT_EQ(KeyField("templates").find("Left"), std::string::npos);
    EXPECT_NE(KeyField("templates").find("Index"), std::string::npos);
    EXPECT_EQ(g_bDevBusy, 0u);
}

// A key with the maker's fingerprint commands gives no token for a matched
// finger: the match verifies the user all the same, from the verify button
// and from the verification that "Continue" asks for, and the key's
// fingerprints are listed and deleted without a token.
enum class VerifyPath { kVerifyButton, kContinue };
void PrintTo(VerifyPath path, std::ostream* os) {
    *os << (path == VerifyPath::kVerifyButton ? "verify button" : "continue");
}

class FingerprintMatch : public FingerprintPage,
                         public ::testing::WithParamInterface<VerifyPath> {};

TEST_P(FingerprintMatch, VerifiesOnAKeyThatGivesNoToken) {
    ASSERT_NO_FATAL_FAILURE(OpenPageWith({{3, "Left"}, {7, "Right"}}));
    typed = {"1234"};
    UiScript script;
    if (GetParam() == VerifyPath::kVerifyButton) {
        Continue(script, "1234");
        script.Step(
            "two listed", [this] { return Rows() == 2; },
            [this] {
                // The PIN's token has lapsed: the finger verifies afresh.
                Page()->ClearVerification();
                PressButton(FPProcess::kIdVerify);
            });
    } else {
        ContinueWith(script, CVerifyOpion::kIdFingerprintOption);
    }
    script.Step("touch dialog", [] { return Modal<CFPConfirm>() != nullptr; });
    Finger(script);
    script.Step("verified on the key", [] {
        auto* touch = Modal<CFPConfirm>();
        return touch && touch->Prompt() == "Fingerprint Verified!";
    });
    script.Step(
        "verified on the page",
        [this] { return Modal<QDialog>() == nullptr && Page()->View() == FPProcess::kViewList; },
        [this] {
            EXPECT_EQ(MessagesWith("Device verify failed!"), 0);
            EXPECT_FALSE(Page()->Verification().empty());
            EXPECT_EQ(Rows(), 2);
            // Deleted within the verification's life: nothing more is asked.
            const int rowLeft = Row(0) == "Left" ? 0 : 1;
            const QPoint at = Page()->MarkRect(rowLeft).center();
            Later([this, at] { ClickOn(Page()->List(), at); });
        });
    script.Step("deleted", [this] { return Modal<QDialog>() == nullptr && Rows() == 1; });
    ASSERT_TRUE(script.Run(30000)) << script.Stuck();
    EXPECT_EQ(Row(0), "Right");
    EXPECT_EQ(KeyField("templates").find("Left"), std::string::npos);
    EXPECT_NE(KeyField("templates").find("Right"), std::string::npos);
    EXPECT_EQ(MessagesWith("Device verify failed!"), 0);
    EXPECT_EQ(MessagesWith("Delete fingerprint failed!"), 0);
    EXPECT_EQ(g_bDevBusy, 0u);
}

INSTANTIATE_TEST_SUITE_P(Paths, FingerprintMatch,
                         ::testing::Values(VerifyPath::kVerifyButton, VerifyPath::kContinue),
                         [](const ::testing::TestParamInfo<VerifyPath>& info) {
                             return std::string(info.param == VerifyPath::kVerifyButton
                                                    ? "VerifyButton"
                                                    : "Continue");
                         });

// A key with the maker's fingerprint commands honours a matched finger for
// 30 s from the match, whatever is done meanwhile: the page keeps the match
// 25 s from the match and no use extends it; and a key that no longer
// honours it (here its match is made older than the page's) refuses, which
// the page tells and which clears its verification, so the next change asks
// again.
TEST_F(FingerprintPage, AMatchWithoutATokenHoldsFromTheMatchAndARefusalAsksAgain) {
    ASSERT_NO_FATAL_FAILURE(OpenPageWith({{3, "Left"}, {7, "Right"}, {9, "Index"}}));
    const std::shared_ptr<qint64> now = PageClock();
    UiScript script;
    ContinueWith(script, CVerifyOpion::kIdFingerprintOption);
    script.Step("touch dialog", [] { return Modal<CFPConfirm>() != nullptr; });
    Finger(script);
    script.Step(
        "matched at 0 s",
        [this] { return Modal<QDialog>() == nullptr && Page()->View() == FPProcess::kViewList; },
        [&] {
            EXPECT_EQ(Rows(), 3);
            *now = 20000;
            Rename("Right", "Thumb");
        });
    // Nothing is asked within the match's time.
    script.Step(
        "renamed at 20 s", [this] { return Modal<QDialog>() == nullptr && RowOf("Thumb") >= 0; },
        [&] {
            *now = 24000;
            EXPECT_FALSE(Page()->Verification().empty());
            // The key's 30 s have passed: it refuses what the match spared.
            EXPECT_EQ(Ctl("matchage k 31000"), "ok");
            DeleteRow("Left");
        });
    // Refused and told; the delete again asks for a new match (at 24 s on
    // the page's clock) and is made with it.
    script.Step("refused", Said("Delete fingerprint failed!"), [&] {
        EXPECT_TRUE(Page()->Verification().empty());
        EXPECT_EQ(Rows(), 3);
        DeleteRow("Left");
    });
    script.Step(
        "asked again", [] { return Modal<CVerifyOpion>() != nullptr; },
        [] { PressLater(Modal<CVerifyOpion>(), CVerifyOpion::kIdFingerprintOption); });
    script.Step("touch dialog again", [] { return Modal<CFPConfirm>() != nullptr; });
    Finger(script);
    script.Step(
        "deleted", [this] { return Modal<QDialog>() == nullptr && Rows() == 2; },
        [&] {
            *now = 24000 + 20000;
            Rename("Index", "Ring");
        });
    script.Step("renamed 20 s after the new match",
                [this] { return Modal<QDialog>() == nullptr && RowOf("Ring") >= 0; });
    ASSERT_TRUE(script.Run(30000)) << script.Stuck();
    // Lapsed 25 s after the match, the rename at 20 s notwithstanding.
    *now = 24000 + 24999;
    EXPECT_FALSE(Page()->Verification().empty());
    *now = 24000 + 25000;
    EXPECT_TRUE(Page()->Verification().empty());
    EXPECT_EQ(MessagesWith("Delete fingerprint failed!"), 1);
    EXPECT_EQ(MessagesWith("Change alias failed!"), 0);
    const std::string templates = KeyField("templates");
    EXPECT_EQ(templates.find("Left"), std::string::npos) << templates;
    EXPECT_NE(templates.find("Thumb"), std::string::npos) << templates;
    EXPECT_NE(templates.find("Ring"), std::string::npos) << templates;
    EXPECT_EQ(g_bDevBusy, 0u);
}

// Another program takes a PIN token (a browser signing in with the PIN
// does), and the key ends every earlier token, the page's too. The next
// change is refused for it (0x33 on a key with CTAP 2.1 biometrics, 6982
// from the maker's commands): the page says so, never makes the call again
// by itself, and clears its verification, however recent; the same change
// once more asks for the PIN and is made. For each change the page makes
// with a token (a rename with the maker's commands needs none).

class FingerprintTokenTaken : public FingerprintPage,
                              public ::testing::WithParamInterface<ChangeCase> {};

TEST_P(FingerprintTokenTaken, TheChangeIsToldFailedAndTheNextAsksForThePinAndWorks) {
    const ChangeCase& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(OpenPageWith({{1, "Left"}, {2, "Right"}}, c.model));
    PageClock();  // the page's own period never ends here
    typed = {"1234"};
    std::string other;
    std::atomic<int> changes{0};  // device calls that make the change
    const ScopedDeviceApi scope(WatchingChanges([&changes](uint32_t) { ++changes; }));
    UiScript script;
    Continue(script, "1234");
    auto start = [this, &c] { StartChange(c.change); };
    script.Step(
        "listed", [this] { return Rows() == 2; },
        [&] {
            EXPECT_FALSE(Page()->Verification().empty());
            // Another host on the key: a PIN token of its own.
            other = PyFido2WhileStill("token:1234");
            start();
        });
    script.Step("refused", Said(c.refusal), [&] {
        // Made once, not again by the page itself.
        EXPECT_EQ(changes, 1);
        EXPECT_EQ(Rows(), 2);
        EXPECT_NE(RowOf("Left"), -1);
        EXPECT_NE(RowOf("Right"), -1);
        // Asked again next time, however recent the page's last check.
        EXPECT_TRUE(Page()->Verification().empty());
        start();
    });
    // The key's list view asks whether to verify, then how: the PIN.
    script.Step("PIN asked", PinAsked, [] { EnterPin("1234"); });
    auto enrolment = std::make_shared<Enrolment>();
    if (c.change == FpChange::kAdd) {
        WatchEnrolment(script, enrolment);
        PacedFingers(script, enrolment, kSamples);
    }
    script.Step("changed", [this, &c] {
        if (Modal<QDialog>() != nullptr) return false;
        if (c.change == FpChange::kDelete) return Rows() == 1;
        if (c.change == FpChange::kRename) return RowOf("Thumb") >= 0;
        return Rows() == 3;
    });
    ASSERT_TRUE(script.Run(30000)) << script.Stuck();
    EXPECT_NE(other.find("0.token=ok"), std::string::npos) << other;
    EXPECT_EQ(changes, 2);
    for (const char* refusal :
         {"Delete fingerprint failed!", "Change alias failed!", "Operation failed!"})
        EXPECT_EQ(MessagesWith(refusal), c.refusal == std::string(refusal)) << refusal;
    EXPECT_FALSE(Page()->Verification().empty());
    ExpectMade(c.change, *enrolment);
    if (c.change == FpChange::kAdd)
        EXPECT_NE(KeyField("templates").find("{\"id\":3,"), std::string::npos);
    EXPECT_EQ(g_bDevBusy, 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Changes, FingerprintTokenTaken,
    ::testing::Values(
        ChangeCase{"Delete", "fido21-bio", FpChange::kDelete, "Delete fingerprint failed!"},
        ChangeCase{"Rename", "fido21-bio", FpChange::kRename, "Change alias failed!"},
        ChangeCase{"Add", "fido21-bio", FpChange::kAdd, "Operation failed!"},
        ChangeCase{"MakersDelete", "fido21-fp", FpChange::kDelete, "Delete fingerprint failed!"}),
    CaseName);

// A change the key made (a delete, a rename, an enrolment) whose list read
// then meets another program's hold of the key's lock: the page shows what
// the key did from what it knows (the row gone, the new name, the maker's
// enrolment at the index it gave), says nothing of the hold (the change is
// made), and reads the list again once the key is free, trying without
// waiting for the lock so that the window never stalls; meanwhile every row
// does what a click on it asks. The read put off extends no verification.

class FingerprintReadHeld : public FingerprintPage,
                            public ::testing::WithParamInterface<ChangeCase> {};

TEST_P(FingerprintReadHeld, TheChangeShowsAndTheListIsReadOnceTheKeyIsFree) {
    const ChangeCase& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(OpenPageWith({{1, "Left"}, {2, "Right"}}, c.model));
    const bool ctap21 = g_blkDevInfo.m_u1Ctap21Bio == 1;
    const std::shared_ptr<qint64> now = PageClock();
    typed = {"1234"};
    // Once the change is made, the next list read finds the key's lock held
    // by another process; every read from then on is timed.
    struct Read {
        uint32_t result;
        qint64 ms;
    };
    struct Watch {
        std::atomic<bool> armed{false};
        KeyLockHolder holder;
        std::vector<Read> reads;  // UI thread
    };
    auto watch = std::make_shared<Watch>();
    const std::string path = PathOf("k", "f801", 1);
    DeviceApiTable table = WatchingChanges([watch](uint32_t r) {
        if (r == 0) watch->armed = true;
    });
    table.FidoFpEnum = [watch, path, real = table.FidoFpEnum](
                           uint32_t h, FpList* out, const uint8_t* token, uint32_t length) {
        if (!watch->armed) return real(h, out, token, length);
        if (watch->reads.empty()) EXPECT_TRUE(watch->holder.Hold(path));
        QElapsedTimer timer;
        timer.start();
        const uint32_t r = real(h, out, token, length);
        watch->reads.push_back({r, timer.elapsed()});
        return r;
    };
    const ScopedDeviceApi scope(std::move(table));

    const int heldReads = 3;  // tries while the lock is held, before it is let go
    auto enrolment = std::make_shared<Enrolment>();
    UiScript script;
    Continue(script, "1234");
    script.Step(
        "listed", [this] { return Rows() == 2; },
        [&] {
            *now = 20000;
            StartChange(c.change);
        });
    if (c.change == FpChange::kAdd) {
        if (!ctap21)
            script.Step(
                "name", [] { return Modal<CFPAddAlias>() != nullptr; },
                [] { PressLater(Modal<CFPAddAlias>(), CFPAddAlias::kIdNext); });
        WatchEnrolment(script, enrolment);
        PacedFingers(script, enrolment, kSamples);
    }
    // What the key did, with the lock still held.
    QStringList shown = {"Left", "Right"};
    if (c.change == FpChange::kDelete) shown = {"Right"};
    if (c.change == FpChange::kRename) shown = {"Left", "Thumb"};
    // The maker's commands enrol at the lowest free index, named as asked;
    // a CTAP 2.1 key picks the id, which only its list says.
    if (c.change == FpChange::kAdd && !ctap21) shown = {"Fingerprint 3", "Left", "Right"};
    auto rows = [this] {
        QStringList names;
        for (int row = 0; row < Rows(); ++row) names << Row(row);
        names.sort();
        return names;
    };
    script.Step(
        "shown while held",
        [&] {
            return Modal<QDialog>() == nullptr && static_cast<int>(watch->reads.size()) >= 1 &&
                   rows() == shown;
        },
        [&] {
            // Another change on the key meanwhile: only a read from the key
            // shows it.
            EXPECT_EQ(Ctl("fingerprint k 9 Other"), "ok");
            // Every row asks to delete itself (the question is declined).
            answer = [](const tw::MessageReport& r) {
                return r.text.startsWith("\nDo you want to delete ") ? IDCANCEL : IDOK;
            };
            for (int row = 0; row < Rows(); ++row) {
                const QString name = Row(row);
                const QPoint at = Page()->MarkRect(row).center();
                ClickOn(Page()->List(), at);
                EXPECT_EQ(MessagesWith("\nDo you want to delete \"" + name + "\"?"), 1)
                    << name.toStdString();
            }
        });
    script.Step("tried again while held",
                [&] { return static_cast<int>(watch->reads.size()) >= 1 + heldReads; });
    ASSERT_TRUE(script.Run(30000)) << script.Stuck();
    ASSERT_GE(watch->reads.size(), 1u + heldReads);
    for (const Read& read : watch->reads) EXPECT_EQ(read.result, DEV_ERR_KEY_LOCK_HELD);
    // The tries after the change's own read never wait for the lock: one
    // that waited would take the UI thread's whole bound, a second.
    for (size_t i = 1; i < watch->reads.size(); ++i) EXPECT_LT(watch->reads[i].ms, 800) << i;
    EXPECT_EQ(MessagesWith(KeyTurn::HeldElsewhereText()), 0);
    EXPECT_EQ(MessagesWith("Operation failed!"), 0);

    *now = 30000;
    EXPECT_TRUE(watch->holder.LetGo());
    // The key's own list: what the key did, the other change, and on a
    // CTAP 2.1 key the fingerprint it enrolled.
    ASSERT_TRUE(WaitUntil([&] { return RowOf("Other") >= 0; }));
    EXPECT_EQ(watch->reads.back().result, 0u);
    shown << "Other";
    const bool unseenEnrolment = c.change == FpChange::kAdd && ctap21;
    const QStringList listed = rows();
    for (const QString& name : shown) EXPECT_TRUE(listed.contains(name)) << name.toStdString();
    EXPECT_EQ(listed.size(), shown.size() + (unseenEnrolment ? 1 : 0))
        << listed.join(", ").toStdString();
    EXPECT_EQ(MessagesWith(KeyTurn::HeldElsewhereText()), 0);
    EXPECT_EQ(g_bDevBusy, 0u);
    // The read the page made on its own extended nothing: 25 s from the
    // change at 20 s.
    *now = 44999;
    EXPECT_FALSE(Page()->Verification().empty());
    *now = 45000;
    EXPECT_TRUE(Page()->Verification().empty());
    ExpectMade(c.change, *enrolment);
}

INSTANTIATE_TEST_SUITE_P(
    Changes, FingerprintReadHeld,
    ::testing::Values(ChangeCase{"Delete", "fido21-bio", FpChange::kDelete, nullptr},
                      ChangeCase{"Rename", "fido21-bio", FpChange::kRename, nullptr},
                      ChangeCase{"MakersAdd", "fido21-fp", FpChange::kAdd, nullptr},
                      ChangeCase{"Add", "fido21-bio", FpChange::kAdd, nullptr}),
    CaseName);

// A change that finds the key's lock held by another program is told and
// made later by the user: the use it tried extends nothing, so the
// verification lapses 25 s after its last use that worked.
class FingerprintChangeHeld : public FingerprintPage,
                              public ::testing::WithParamInterface<ChangeCase> {};

TEST_P(FingerprintChangeHeld, ExtendsNoVerification) {
    ASSERT_NO_FATAL_FAILURE(OpenPageWith({{1, "Left"}, {2, "Right"}}, GetParam().model));
    const std::shared_ptr<qint64> now = PageClock();
    typed = {"1234"};
    KeyLockHolder holder;
    UiScript script;
    Continue(script, "1234");
    script.Step(
        "listed", [this] { return Rows() == 2; },
        [&] {
            *now = 20000;
            EXPECT_TRUE(holder.Hold(PathOf("k", "f801", 1)));
            StartChange(GetParam().change);
        });
    script.Step("told", Said(KeyTurn::HeldElsewhereText()), [&] { EXPECT_TRUE(holder.LetGo()); });
    script.Step("closed", [] { return Modal<QDialog>() == nullptr && g_bDevBusy == 0; });
    ASSERT_TRUE(script.Run(30000)) << script.Stuck();
    EXPECT_EQ(Rows(), 2);
    EXPECT_NE(RowOf("Left"), -1);
    EXPECT_NE(RowOf("Right"), -1);
    *now = 24999;
    EXPECT_FALSE(Page()->Verification().empty());
    *now = 25000;
    EXPECT_TRUE(Page()->Verification().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Changes, FingerprintChangeHeld,
    ::testing::Values(ChangeCase{"Delete", "fido21-bio", FpChange::kDelete, nullptr},
                      ChangeCase{"Rename", "fido21-bio", FpChange::kRename, nullptr}),
    CaseName);

// Another program enrols a fingerprint in the slot the page picks next: the
// key refuses the enrolment before any finger, the page says "Operation
// failed!" (not "Fingerprint is incorrect!") and reads the list again; that
// read fails too, so the page shows its notice when it is opened again, and
// "Continue" reads the list; the next add picks a slot free on the key.
TEST_F(FingerprintPage, ASlotTakenMeanwhileIsToldAndTheListIsReadBeforeTheNextAdd) {
    ASSERT_NO_FATAL_FAILURE(OpenPageWith({{3, "Left"}}));
    PageClock();  // the PIN's token never lapses here
    typed = {"1234"};
    // The key's list cannot be read while `refuseReads` is set; the slots
    // asked for are recorded; the first enrolment reaches the key once the
    // test watches its dialog (the key's refusal would close it at once).
    auto refuseReads = std::make_shared<std::atomic<bool>>(false);
    auto slotsAsked = std::make_shared<std::vector<int>>();
    struct Gate {
        std::mutex lock;
        std::condition_variable wake;
        bool open = false;
    };
    auto gate = std::make_shared<Gate>();
    DeviceApiTable table = *CurrentDeviceApi();
    table.FidoFpEnum = [refuseReads, real = table.FidoFpEnum](
                           uint32_t h, FpList* out, const uint8_t* token, uint32_t length) {
        return *refuseReads ? DEV_ERR_FRAME : real(h, out, token, length);
    };
    table.FidoFpEnroll = [slotsAsked, gate, real = table.FidoFpEnroll](
                             uint32_t h, int8_t index, const char* name, const uint8_t* token,
                             uint32_t length) {
        slotsAsked->push_back(index);  // one enrolment at a time
        {
            std::unique_lock<std::mutex> guard(gate->lock);
            gate->wake.wait_for(guard, std::chrono::seconds(10), [&] { return gate->open; });
        }
        return real(h, index, name, token, length);
    };
    const ScopedDeviceApi scope(std::move(table));

    auto first = std::make_shared<Enrolment>();
    auto second = std::make_shared<Enrolment>();
    UiScript script;
    Continue(script, "1234");
    script.Step(
        "listed", [this] { return Rows() == 1; },
        [&] {
            EXPECT_EQ(Ctl("fingerprint k 0 Other"), "ok");
            *refuseReads = true;
            PressButton(FPProcess::kIdAdd);
        });
    script.Step(
        "name", [] { return Modal<CFPAddAlias>() != nullptr; },
        [] { PressLater(Modal<CFPAddAlias>(), CFPAddAlias::kIdNext); });
    WatchEnrolment(script, first);
    script.Do("to the key", [gate] {
        std::lock_guard<std::mutex> guard(gate->lock);
        gate->open = true;
        gate->wake.notify_all();
    });
    script.Step(
        "refused",
        [this] { return Modal<QDialog>() == nullptr && MessagesWith("Operation failed!") == 1; },
        [&] {
            EXPECT_EQ(Rows(), 1);  // the read failed: the last list stays
            *refuseReads = false;
            // Away and back: the notice, whose "Continue" reads the list.
            ShowPage(W::kIdTileProduct);
            ShowPage(W::kIdTileFingerprint);
            EXPECT_EQ(Page()->View(), FPProcess::kViewNotice);
            PressButton(FPProcess::kIdContinue);
        });
    script.Step(
        "read again", [this] { return Page()->View() == FPProcess::kViewList && Rows() == 2; },
        [&] { PressButton(FPProcess::kIdAdd); });
    script.Step(
        "name again", [] { return Modal<CFPAddAlias>() != nullptr; },
        [] { PressLater(Modal<CFPAddAlias>(), CFPAddAlias::kIdNext); });
    WatchEnrolment(script, second);
    PacedFingers(script, second, 4);
    script.Step("added", [this] { return Modal<QDialog>() == nullptr && Rows() == 3; });
    ASSERT_TRUE(script.Run(30000)) << script.Stuck();
    EXPECT_EQ(first->prompts, QStringList{kTouch});  // no word of a finger
    EXPECT_EQ(second->prompts.last(), "All Set!");
    EXPECT_EQ(*slotsAsked, (std::vector<int>{0, 1}));
    EXPECT_EQ(MessagesWith("Operation failed!"), 1);
    const std::string templates = KeyField("templates");
    EXPECT_NE(templates.find("{\"id\":0,\"name\":\"Other\"}"), std::string::npos) << templates;
    EXPECT_NE(templates.find("{\"id\":1,"), std::string::npos) << templates;
    EXPECT_EQ(g_bDevBusy, 0u);
}

// A key with the maker's fingerprint commands keeps 16-byte names: the
// rename edit takes no more, so a longer name typed is the key's first 16
// bytes rather than a rename the key refuses.
TEST_F(FingerprintPage, ARenameTakesNoLongerANameThanTheKeyKeeps) {
    ASSERT_NO_FATAL_FAILURE(OpenPageWith({{3, "Right"}}));
    typed = {"1234"};
    UiScript script;
    Continue(script, "1234");
    script.Step(
        "listed", [this] { return Rows() == 1 && Row(0) == "Right"; },
        [&] {
            QTest::mouseDClick(Page()->List(), Qt::LeftButton, {}, Page()->NameRect(0).center());
            FpRenameEdit* edit = Page()->RenameEdit();
            QTest::keyClicks(edit, "Right thumb renamed");
            EXPECT_EQ(edit->text(), "Right thumb rena");
            Later([edit] { QTest::keyClick(edit, Qt::Key_Return); });
        });
    script.Step("renamed", [this] { return Modal<QDialog>() == nullptr && Row(0) != "Right"; });
    ASSERT_TRUE(script.Run(30000)) << script.Stuck();
    EXPECT_EQ(Row(0), "Right thumb rena");
    EXPECT_EQ(MessagesWith("Change alias failed!"), 0);
    EXPECT_NE(KeyField("templates").find("\"Right thumb rena\""), std::string::npos)
        << KeyField("templates");
}

TEST_F(FingerprintPage, AFullKeySaysSoAndAnExpiredVerificationIsAskedAgain) {
    std::vector<std::pair<int, std::string>> thirty;
    for (int id = 0; id < 30; ++id) thirty.emplace_back(id, "F" + std::to_string(id));
    ASSERT_NO_FATAL_FAILURE(OpenPageWith(thirty));
    typed = {"1234", "4321"};
    int pinDialogs = 0;
    UiScript script;
    Continue(script, "1234");
    script.Step(
        "thirty listed", [this] { return Rows() == 30; }, [&] { PressButton(FPProcess::kIdAdd); });
    script.Step("full", Said("Fingerprint is full!"), [&] {
        EXPECT_EQ(messages.back().title, "Add fingerprint");
        // Lapsed: the next change asks for the PIN again.
        Page()->Verification().SetLifetime(200);
        Page()->Verification().Use();
    });
    // Three wrong PINs in a row: the key's answers (its PIN-invalid, then its
    // PIN-blocked result) in the page's words.
    const std::pair<QString, int> answers[] = {
        {"PIN invalid!", 1}, {"PIN invalid!", 2}, {"PIN has been blocked!", 1}};
    bool first = true;
    for (const auto& [text, times] : answers) {
        script.Step(
            first ? "lapsed" : "again",
            [this, first] { return !first || Page()->Verification().empty(); },
            [this] {
                const QPoint at = Page()->MarkRect(0).center();
                Later([this, at] { ClickOn(Page()->List(), at); });
            });
        script.Step("PIN asked again", PinAsked, [&] {
            ++pinDialogs;
            EnterPin("4321");
        });
        script.Step(text.toStdString(), Said(text, times));
        first = false;
    }
    ASSERT_TRUE(script.Run(30000)) << script.Stuck();
    EXPECT_EQ(pinDialogs, 3);
    EXPECT_EQ(Rows(), 30);  // nothing deleted
    EXPECT_TRUE(Page()->Verification().empty());
    EXPECT_EQ(g_bDevBusy, 0u);
}

// The key pulled inside each of the page's dialogs, mid-enrolment too: the
// dialog closes, the page shows its notice, and no device call follows.
TEST_F(FingerprintPage, UnpluggedInsideEachDialog) {
    struct Case {
        const char* label;
        const char* settings;
        QString leaveOpen;  // the message the observer leaves open
        std::function<void(UiScript&)> open;
        std::function<bool()> isOpen;
    };
    const Case cases[] = {
        {"warning", "", "PIN must be set before fingerprint management!",
         [&](UiScript& s) { s.Do("open", [&] { PressButton(FPProcess::kIdContinue); }); },
         [] { return Modal<QDialog>() != nullptr; }},
        {"PIN entry", "pin=1234", "",
         [&](UiScript& s) { s.Do("open", [&] { PressButton(FPProcess::kIdContinue); }); },
         [] { return Modal<CVerifyPIN>() != nullptr; }},
        {"verification choice", "pin=1234 fpEnrolled=1", "",
         [&](UiScript& s) { s.Do("open", [&] { PressButton(FPProcess::kIdContinue); }); },
         [] { return Modal<CVerifyOpion>() != nullptr; }},
        {"name", "pin=1234", "",
         [&](UiScript& s) {
             Continue(s, "1234");
             s.Do("add", [&] { PressButton(FPProcess::kIdAdd); });
         },
         [] { return Modal<CFPAddAlias>() != nullptr; }},
        {"mid-enrolment", "pin=1234 holdFingers=1", "",
         [&](UiScript& s) {
             Continue(s, "1234");
             s.Do("add", [&] { PressButton(FPProcess::kIdAdd); })
                 .Step(
                     "name", [] { return Modal<CFPAddAlias>() != nullptr; },
                     [] {
                         auto* alias = Modal<CFPAddAlias>();
                         PressLater(alias, CFPAddAlias::kIdNext);
                     });
             auto enrolment = std::make_shared<Enrolment>();
             WatchEnrolment(s, enrolment);
             PacedFingers(s, enrolment, 1, false);
             s.Step("one sample in", [] {
                 auto* touch = Modal<CFPConfirm>();
                 return touch && touch->Prompt() == "Great,touch the sensor 3 more times!";
             });
         },
         [] { return Modal<CFPConfirm>() != nullptr; }},
        {"verification", "pin=1234 fpEnrolled=1", "",
         [&](UiScript& s) { ContinueWith(s, CVerifyOpion::kIdFingerprintOption); },
         [] { return Modal<CFPConfirm>() != nullptr; }},
        {"delete question", "pin=1234 fpEnrolled=1", "\nDo you want to delete ",
         [&](UiScript& s) {
             ContinueWith(s, CVerifyOpion::kIdPinOption);
             s.Step(
                  "PIN asked", [] { return Modal<CVerifyPIN>() != nullptr; },
                  [&] { EnterPin("1234"); })
                 .Step(
                     "listed",
                     [&] {
                         // Continue has ended: the key is free again.
                         return Modal<QDialog>() == nullptr &&
                                Page()->View() == FPProcess::kViewList && Rows() == 1;
                     },
                     [&] {
                         const QPoint at = Page()->MarkRect(0).center();
                         Later([this, at] { ClickOn(Page()->List(), at); });
                     });
         },
         [] { return Modal<CPostMsg>() != nullptr && g_bDevBusy == 1; }},
    };
    typed = {"1234"};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const QString leaveOpen = c.leaveOpen;
        answer = [leaveOpen](const tw::MessageReport& r) {
            return !leaveOpen.isEmpty() && r.text.startsWith(leaveOpen) ? 0 : 1;
        };
        Connect("fido21-fp", c.settings);
        ShowPage(W::kIdTileFingerprint);
        UiScript script;
        c.open(script);
        script.Step("open", c.isOpen, [&] { Unplug(); }).Step("closed", [&] {
            return Modal<QDialog>() == nullptr && g_hDevice == 0 &&
                   window->CurrentPage() == W::kPageProduct;
        });
        ASSERT_TRUE(script.Run(30000)) << script.Stuck();
        QTest::qWait(400);
        EXPECT_EQ(calls->CallsWithoutKey(), 0) << calls->LastWithoutKey();
        EXPECT_EQ(g_bDevBusy, 0u);
        EXPECT_EQ(Page()->View(), FPProcess::kViewNotice);
        EXPECT_TRUE(Page()->Verification().empty());
    }
}

// A page call that fails is logged by the device layer, once, with its
// operation's name: the page and its dialogs do not log its code again. The
// key goes just before the call, from under the open handle (the window's
// device threads held, so that the window notices only afterwards).
TEST_F(FingerprintPage, AFailedCallIsNotLoggedAgainByThePage) {
    struct Case {
        const char* label;
        const char* call;  // the key goes just before this call of the page
        std::function<void(UiScript&)> act;
    };
    const auto rename = [this](UiScript& s) {
        s.Do("rename", [this] {
            QTest::mouseDClick(Page()->List(), Qt::LeftButton, {}, Page()->NameRect(0).center());
            FpRenameEdit* edit = Page()->RenameEdit();
            QTest::keyClicks(edit, "Index");
            Later([edit] { QTest::keyClick(edit, Qt::Key_Return); });
        });
    };
    const Case cases[] = {
        {"verify", "FidoFpGetInfo",
         [this](UiScript& s) { s.Do("verify", [this] { PressButton(FPProcess::kIdVerify); }); }},
        {"rename", "FidoFpRename", rename},
        {"list read after a rename", "FidoFpEnum", rename},
        {"delete", "FidoFpDelete",
         [this](UiScript& s) {
             s.Do("delete", [this] {
                 const QPoint at = Page()->MarkRect(0).center();
                 Later([this, at] { ClickOn(Page()->List(), at); });
             });
         }},
        {"add", "FidoFpEnroll",
         [this](UiScript& s) {
             s.Do("add", [this] { PressButton(FPProcess::kIdAdd); })
                 .Step(
                     "name", [] { return Modal<CFPAddAlias>() != nullptr; },
                     [] { PressLater(Modal<CFPAddAlias>(), CFPAddAlias::kIdNext); });
         }},
    };
    typed = {"1234"};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Connect("fido21-fp", "pin=1234 fpEnrolled=1");
        ShowPage(W::kIdTileFingerprint);
        const std::string call = c.call;
        const std::string named = call + " failed, u4Result = ";
        std::unique_lock<std::shared_mutex> held;
        size_t seen = 0;
        UiScript script;
        ContinueWith(script, CVerifyOpion::kIdPinOption);
        script
            .Step(
                "PIN asked", [] { return Modal<CVerifyPIN>() != nullptr; },
                [] { EnterPin("1234"); })
            .Step(
                "listed",
                [this] {
                    return Page()->View() == FPProcess::kViewList && Rows() == 1 &&
                           Modal<QDialog>() == nullptr && g_bDevBusy == 0;
                },
                [&] {
                    held = api.HoldDeviceThreads();
                    seen = ring->Texts().size();
                    calls->BeforeCall([this, call](const std::string& name) {
                        if (name == call) Ctl("unplug k");
                    });
                });
        c.act(script);
        script.Step("failed and done", [&] {
            const std::vector<std::string>& texts = ring->Texts();
            const bool failed =
                std::any_of(texts.begin() + static_cast<long>(seen), texts.end(),
                            [&](const std::string& t) { return t.rfind(named, 0) == 0; });
            return failed && Modal<QDialog>() == nullptr && g_bDevBusy == 0;
        });
        ASSERT_TRUE(script.Run(30000)) << script.Stuck();
        calls->BeforeCall(nullptr);
        const std::vector<std::string>& texts = ring->Texts();
        const std::vector<std::string>& sources = ring->Sources();
        for (size_t i = seen; i < texts.size(); ++i) {
            if (!FromThePages(sources[i])) continue;
            EXPECT_EQ(texts[i].find("u4Result"), std::string::npos)
                << sources[i] << ": " << texts[i];
        }
        held.unlock();
        ASSERT_TRUE(WaitUntil([] { return g_hDevice == 0; }));
    }
}

}  // namespace
