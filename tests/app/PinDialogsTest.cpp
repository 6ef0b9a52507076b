// The PIN rules, the dialogs that take a new PIN or the current one, and the
// verification choice: what each accepts, what it says when it refuses, and
// that no typed PIN is left in an edit once a dialog has ended.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <cstring>
#include <utility>

#include "UiTestSupport.h"
#include "app/common/PinRules.h"
#include "app/dialogs/CVerifyOpion.h"
#include "app/dialogs/CVerifyPIN.h"
#include "app/dialogs/FIDOSetPin.h"
#include "app/monitor/ProcessGlobals.h"
#include "ui/CButtonEx.h"
#include "ui/ControlId.h"

namespace {

// Compared whole with EXPECT_EQ, both by the rules table and by the set-PIN dialog test, so
// PinCheckText and the dialog's message must give exactly this text when the two entries differ.
const QString kMismatch = QStringLiteral(
    "Set PIN failed: Mis-match Pins\nThe PINs you entered do not match. Please re-enter PINs "
    "and ensure they are identical.");
// Expected in full, not as a prefix, from PinCheckText and from both set and change dialogs
// whenever a PIN long enough is refused as too simple.
const QString kTooSimple =
    QStringLiteral("Set PIN failed: PIN is Too Simple\nPlease enter a PIN meeting");
// The length refusal names the minimum that applied, e.g. Length(6) ends "a minimum of 6 digit of
// PIN.", so each test can check which minimum the rules chose.
QString Length(int n) {
    return QStringLiteral(
               "Set PIN failed: Insufficient Length\nThis security key requires a minimum of %1 "
               "digit of PIN.")
        .arg(n);
}

// Copies exactly size() bytes rather than reading up to a terminator, so comparisons see the
// stored UTF-8 as is, multi-byte characters included.
std::string Bytes(const Utf8Secret& s) {
    return std::string(s.data(), s.size());
}

TEST(PinRules, EachRuleWithItsText) {
    // Each U+00E9 takes two UTF-8 bytes, so 40 characters give 80 bytes and pass the 63-byte limit
    // while being few characters.
    const QString tooLong = QString(40, QChar(0x00E9));  // 40 characters, 80 bytes
    struct Case {
        const char* label;
        QString pin, confirm;
        // The key's own minimum; the "never below four" case shows that 0 here still gives a
        // minimum of 4.
        uint32_t keyMin;
        uint32_t complexStatus;  // 0: the complex rules are off
        PinVerdict verdict;
        QString text;
    } cases[] = {
        {"mismatch", "123456", "123457", 4, 0, PinVerdict::kMismatch, kMismatch},
        {"below the key's minimum", "12345", "12345", 6, 0, PinVerdict::kTooShort, Length(6)},
        {"never below four", "829", "829", 0, 0, PinVerdict::kTooShort, Length(4)},
        {"rules off: any long enough", "1234", "1234", 4, 0, PinVerdict::kAccepted, ""},
        {"complex: ascending digits", "345678", "345678", 6, 1, PinVerdict::kTooSimple, kTooSimple},
        {"complex: descending with wrap", "210987", "210987", 6, 1, PinVerdict::kTooSimple,
         kTooSimple},
        {"complex: four in a row", "918888", "918888", 6, 1, PinVerdict::kTooSimple, kTooSimple},
        {"complex: palindrome", "380083", "380083", 6, 1, PinVerdict::kTooSimple, kTooSimple},
        {"complex: digits fine", "380184", "380184", 6, 1, PinVerdict::kAccepted, ""},
        {"complex: one class of letters", "abcdefg", "abcdefg", 6, 1, PinVerdict::kTooSimple,
         kTooSimple},
        {"complex: letters and a digit", "abcdef1", "abcdef1", 6, 1, PinVerdict::kAccepted, ""},
        // Never below the key's minimum, whatever the complex status value.
        {"complex: short letters", "ab1", "ab1", 4, 1, PinVerdict::kTooShort, Length(4)},
        {"complex: four letters and digits", "ab1c", "ab1c", 4, 1, PinVerdict::kAccepted, ""},
        {"over 63 bytes", tooLong, tooLong, 4, 0, PinVerdict::kTooLong,
         "Set PIN failed: PIN is Too Long\nThis security key accepts a PIN of at most 63 bytes."},
        // Four characters outside the first plane: eight UTF-16 units, four characters.
        {"characters, not units", QString::fromUtf8("\xF0\x9F\x94\x91\xF0\x9F\x94\x92"),
         QString::fromUtf8("\xF0\x9F\x94\x91\xF0\x9F\x94\x92"), 3, 0, PinVerdict::kTooShort,
         Length(4)},
    };
    // Each case runs alone against CheckNewPin; the label names the failing case in every EXPECT.
    for (const Case& c : cases) {
        // Starts non-empty so that a refusal is seen to empty the secret rather than leave an
        // earlier value behind.
        Utf8Secret accepted;
        accepted.Assign("stale");
        const PinCheck check = CheckNewPin(c.pin, c.confirm, c.keyMin, c.complexStatus, &accepted);
        EXPECT_EQ(check.verdict, c.verdict) << c.label;
        EXPECT_EQ(PinCheckText(check), c.text) << c.label;
        // On acceptance the secret holds the PIN's UTF-8, which toStdString also gives; on any
        // refusal it must be empty.
        if (c.verdict == PinVerdict::kAccepted)
            EXPECT_EQ(Bytes(accepted), c.pin.toStdString()) << c.label;
        else
            EXPECT_TRUE(accepted.empty()) << c.label;
    }
}

// With the complex rules on, the status value N is the shortest PIN that is
// not all digits (never below 4 nor the key's minimum); a PIN of digits only
// keeps the key's minimum. Neither asks for more than the longest PIN, 63.
TEST(PinRules, TheComplexStatusIsTheShortestPinThatIsNotAllDigits) {
    // 63 characters each: two kinds at every length; no run, repeat or
    // mirror at any length.
    const QString letters = QStringLiteral("k7m2q9x4").repeated(8).left(63);
    const QString digits =
        QStringLiteral("380184141592653589793238462643383279502884197169399375105820974");
    // e.g. {6, 4, 6, 4}: status 6 and key minimum 4 ask 6 of a PIN with letters but 4 of one of
    // digits; {64, 4, 63, 4} caps the status at 63; {0, 64, 63, 63} caps the key's minimum at 63
    // with the rules off.
    struct Case {
        uint32_t status, keyMin;
        int lettersMin, digitsMin;  // the shortest of each kind taken
    } cases[] = {
        {1, 4, 4, 4},    {4, 4, 4, 4},    {6, 4, 6, 4},    {8, 4, 8, 4},
        {1, 6, 6, 6},    {4, 6, 6, 6},    {6, 6, 6, 6},    {8, 6, 8, 6},
        {63, 4, 63, 4},  {64, 4, 63, 4},  {70, 4, 63, 4},  {255, 6, 63, 6},
        {1, 63, 63, 63}, {0, 64, 63, 63}, {1, 70, 63, 63}, {70, 255, 63, 63},
    };
    for (const Case& c : cases) {
        const std::pair<QString, int> kinds[] = {{letters, c.lettersMin}, {digits, c.digitsMin}};
        for (const auto& [kind, min] : kinds) {
            // Both strings are ASCII, so characters equal bytes; one character under the minimum
            // must be refused naming that minimum, and exactly the minimum must pass.
            const QString shorter = kind.left(min - 1);
            const QString enough = kind.left(min);
            // Labels every failure inside this loop with the status, the key minimum and the
            // accepted-length PIN.
            SCOPED_TRACE(QStringLiteral("status %1, key minimum %2, %3")
                             .arg(c.status)
                             .arg(c.keyMin)
                             .arg(enough)
                             .toStdString());
            // The same secret takes the refusal first, which must leave it empty, then the
            // acceptance, which fills it.
            Utf8Secret accepted;
            const PinCheck refused = CheckNewPin(shorter, shorter, c.keyMin, c.status, &accepted);
            EXPECT_EQ(refused.verdict, PinVerdict::kTooShort);
            EXPECT_EQ(PinCheckText(refused), Length(min));
            EXPECT_TRUE(accepted.empty());
            const PinCheck taken = CheckNewPin(enough, enough, c.keyMin, c.status, &accepted);
            EXPECT_EQ(taken.verdict, PinVerdict::kAccepted);
            EXPECT_EQ(Bytes(accepted), enough.toStdString());
        }
    }
}

TEST(Utf8Secret, HoldsAny63ByteTextAndRefusesLongerWhole) {
    Utf8Secret s;
    // 63 single-byte characters are the largest text taken.
    EXPECT_EQ(s.Assign(QString(63, 'x')), Utf8Secret::Result::kOk);
    EXPECT_EQ(s.size(), 63u);
    // 21 three-byte characters: 63 bytes; one more is 66.
    EXPECT_EQ(s.Assign(QString(21, QChar(0x20AC))), Utf8Secret::Result::kOk);
    EXPECT_EQ(s.size(), 63u);
    // 66 bytes are refused whole: the earlier 63-byte content is not kept, and data() then points
    // to an empty terminated string.
    EXPECT_EQ(s.Assign(QString(22, QChar(0x20AC))), Utf8Secret::Result::kTooLong);
    EXPECT_TRUE(s.empty());
    EXPECT_EQ(std::strlen(s.data()), 0u);
    // 63 four-byte characters still fit the buffer and are refused as a whole.
    QString wide;
    for (int i = 0; i < 63; ++i) wide += QString::fromUtf8("\xF0\x9F\x94\x91");
    EXPECT_EQ(s.Assign(wide), Utf8Secret::Result::kTooLong);
    // A lone high surrogate has no UTF-8 form, so it is reported as invalid rather than too long.
    EXPECT_EQ(s.Assign(QString(QChar(0xD800))), Utf8Secret::Result::kInvalid);
    Utf8Secret copy;
    s.Assign("4711");
    // Copy assignment must give the copy its own bytes: wiping the source afterwards leaves the
    // copy's "4711" intact.
    copy = s;
    s.Wipe();
    EXPECT_EQ(Bytes(copy), "4711");
}

// The main window stand-in: pages sit inside it.
struct Host {
    // Dialogs are parented to this window; as the fixture's member it is deleted after the test
    // body's dialogs are gone.
    QWidget* window = uitest::MakeHost(764, 539);
    ~Host() { delete window; }
};

// Looks a control up by its dialog id; a missing control is reported with its id.
QLineEdit* Edit(QWidget* dialog, int id) {
    auto* edit = tw::GetDlgItem<QLineEdit>(dialog, id);
    EXPECT_NE(edit, nullptr) << id;
    return edit;
}

// Selecting all first makes the typed text replace what the edit held, so retyping after a refused
// attempt starts clean.
void Type(QLineEdit* edit, const QString& text) {
    edit->setFocus();
    edit->selectAll();
    QTest::keyClicks(edit, text);
}

// Every PIN edit must mask its text, cap its length at kPinEditMaxChars, and keep input methods
// and predictive text off.
void ExpectPinEdit(QLineEdit* edit) {
    EXPECT_EQ(edit->echoMode(), QLineEdit::Password);
    EXPECT_EQ(edit->maxLength(), kPinEditMaxChars);
    EXPECT_FALSE(edit->testAttribute(Qt::WA_InputMethodEnabled));
    EXPECT_TRUE(edit->inputMethodHints() & Qt::ImhSensitiveData);
    EXPECT_TRUE(edit->inputMethodHints() & Qt::ImhNoPredictiveText);
}

// The PIN rules read the process globals set here: minimum 6 and the complex rules on. TearDown
// puts both back to 0 so later tests do not inherit them.
class PinDialogs : public ::testing::Test {
  protected:
    void SetUp() override {
        uitest::EnsureApp();
        g_u4MinPinLen = 6;
        g_u4ComplexPinStatus = 1;
    }
    void TearDown() override {
        g_u4MinPinLen = 0;
        g_u4ComplexPinStatus = 0;
    }
    Host host;
};

TEST_F(PinDialogs, SetPinExplainsEachRefusalAndKeepsTheAcceptedPin) {
    FIDOSetPin dialog(host.window);
    QLineEdit *pin = nullptr, *confirm = nullptr;
    // RunModal shows the dialog modally, runs the lambda while it is up, and returns the code the
    // dialog ended with.
    const int result = uitest::RunModal(dialog, [&] {
        EXPECT_EQ(dialog.size(), QSize(450, 350));
        pin = Edit(&dialog, FIDOSetPin::kIdNewEdit);
        confirm = Edit(&dialog, FIDOSetPin::kIdConfirmEdit);
        ExpectPinEdit(pin);
        ExpectPinEdit(confirm);
        EXPECT_EQ(QApplication::focusWidget(), pin);
        // Return in the confirm edit asks the dialog to check and take the two entries.
        auto confirmWith = [&](const QString& a, const QString& b) {
            Type(pin, a);
            Type(confirm, b);
            QTest::keyClick(confirm, Qt::Key_Return);
        };
        // The refusals come in the rules' order: different entries, then fewer than the 6 set in
        // SetUp, then ascending digits under the complex rules.
        confirmWith("381904", "381905");
        EXPECT_EQ(dialog.MessageText(), kMismatch);
        confirmWith("38190", "38190");
        EXPECT_EQ(dialog.MessageText(), Length(6));
        confirmWith("123456", "123456");
        EXPECT_EQ(dialog.MessageText(), kTooSimple);
        EXPECT_TRUE(dialog.IsRulesLinkShown());
        // Enter on "< Back" confirms nothing.
        Type(pin, "pa55word");
        Type(confirm, "pa55word");
        auto* back = tw::GetDlgItem<CButtonEx>(&dialog, FIDOSetPin::kIdBack);
        back->setFocus();
        QTest::keyClick(back, Qt::Key_Return);
        EXPECT_TRUE(dialog.isVisible());
        EXPECT_EQ(dialog.MessageText(), kTooSimple);
        QTest::mouseClick(tw::GetDlgItem<CButtonEx>(&dialog, FIDOSetPin::kIdSetPin),
                          Qt::LeftButton);
    });
    EXPECT_EQ(result, IDOK);
    EXPECT_EQ(Bytes(dialog.NewPin()), "pa55word");
    // Once the dialog ends the PIN survives only in NewPin(): both edits are empty and no undo
    // step can bring it back.
    EXPECT_TRUE(pin->text().isEmpty());
    EXPECT_TRUE(confirm->text().isEmpty());
    EXPECT_FALSE(pin->isUndoAvailable());
}

TEST_F(PinDialogs, ChangePinTakesTheCurrentPinAsTypedAndTheRulesForTheNewOne) {
    FIDOChangePin dialog(host.window);
    const int result = uitest::RunModal(dialog, [&] {
        QLineEdit* current = Edit(&dialog, FIDOChangePin::kIdCurrentEdit);
        ExpectPinEdit(current);
        EXPECT_EQ(QApplication::focusWidget(), current);
        // Only the new PIN meets the rules; a two-character current PIN still reaches CurrentPin()
        // unchanged.
        Type(current, "12");  // too short for a new PIN, passed on as typed
        Type(Edit(&dialog, FIDOChangePin::kIdNewEdit), "abcdefg");
        Type(Edit(&dialog, FIDOChangePin::kIdConfirmEdit), "abcdefg");
        current->setFocus();
        // The keypad Enter confirms as Return does.
        QTest::keyClick(current, Qt::Key_Enter);
        // Seven letters are one class of characters, refused as in the rules table.
        EXPECT_EQ(dialog.MessageText(), kTooSimple);
        Type(Edit(&dialog, FIDOChangePin::kIdNewEdit), "abcdef9");
        Type(Edit(&dialog, FIDOChangePin::kIdConfirmEdit), "abcdef9");
        current->setFocus();
        QTest::keyClick(current, Qt::Key_Enter);
    });
    EXPECT_EQ(result, IDOK);
    EXPECT_EQ(Bytes(dialog.CurrentPin()), "12");
    EXPECT_EQ(Bytes(dialog.NewPin()), "abcdef9");
}

TEST_F(PinDialogs, CancelledSetPinKeepsNothing) {
    FIDOSetPin dialog(host.window);
    const int result = uitest::RunModal(dialog, [&] {
        Type(Edit(&dialog, FIDOSetPin::kIdNewEdit), "secret77");
        // Escape cancels: nothing is kept and the edit is emptied.
        QTest::keyClick(Edit(&dialog, FIDOSetPin::kIdNewEdit), Qt::Key_Escape);
    });
    EXPECT_EQ(result, IDCANCEL);
    EXPECT_TRUE(dialog.NewPin().empty());
    EXPECT_TRUE(Edit(&dialog, FIDOSetPin::kIdNewEdit)->text().isEmpty());
}

TEST_F(PinDialogs, VerifyPinNeedsFourCharactersAndEmptiesItsEdit) {
    CVerifyPIN dialog(host.window);
    QLineEdit* edit = nullptr;
    const int result = uitest::RunModal(dialog, [&] {
        EXPECT_EQ(dialog.size(), QSize(330, 278));
        edit = Edit(&dialog, CVerifyPIN::kIdEdit);
        EXPECT_EQ(edit->geometry(), QRect(100, 90, 160, 22));
        ExpectPinEdit(edit);
        // Three characters are under the four this dialog needs; neither Return nor OK closes it,
        // and the text stays in the edit.
        Type(edit, "123");
        QTest::keyClick(edit, Qt::Key_Return);
        QTest::mouseClick(tw::GetDlgItem<CButtonEx>(&dialog, CVerifyPIN::kIdOk), Qt::LeftButton);
        EXPECT_TRUE(dialog.isVisible());
        EXPECT_EQ(edit->text(), "123");
        edit->setFocus();
        edit->clear();
        // Four characters but six UTF-8 bytes: the four-character need counts characters, and
        // Pin() keeps the bytes.
        edit->insert(QString::fromUtf8("12\xC3\xA9\xC3\xA9"));  // typed through a keyboard map
        QTest::keyClick(edit, Qt::Key_Return);
    });
    EXPECT_EQ(result, IDOK);
    EXPECT_EQ(Bytes(dialog.Pin()), "12\xC3\xA9\xC3\xA9");
    EXPECT_TRUE(edit->text().isEmpty());

    // A cancelled verification keeps no PIN and empties its edit.
    CVerifyPIN escaped(host.window);
    EXPECT_EQ(uitest::RunModal(escaped,
                               [&] {
                                   Type(Edit(&escaped, CVerifyPIN::kIdEdit), "98765");
                                   QTest::keyClick(Edit(&escaped, CVerifyPIN::kIdEdit),
                                                   Qt::Key_Escape);
                               }),
              IDCANCEL);
    EXPECT_TRUE(escaped.Pin().empty());
    EXPECT_TRUE(Edit(&escaped, CVerifyPIN::kIdEdit)->text().isEmpty());
}

// A PIN longer than the key takes (a password manager's 64 characters,
// typed or pasted) reaches the checks whole and is refused with its reason,
// in each dialog that takes a PIN; the longest the key takes goes through.
TEST_F(PinDialogs, APinTooLongForTheKeyIsRefusedWholeInEveryPinEdit) {
    // Rules off and minimum 4, so only the 63-byte limit can refuse these PINs.
    g_u4ComplexPinStatus = 0;
    g_u4MinPinLen = 4;
    enum Dialog { kSet, kChangeNew, kChangeCurrent, kVerify };
    enum Entry { kTyped, kPasted };
    const QString longest = QString(63, QLatin1Char('k'));
    const QString oneOver = QString(63, QLatin1Char('k')) + QLatin1Char('9');
    const QString huge = QString(300, QLatin1Char('k'));  // more than the edit itself holds
    // 22 three-byte characters make 66 bytes, over the limit while far under 63 characters.
    const QString euros = QString(22, QChar(0x20AC));     // 22 characters, 66 bytes
    struct Case {
        const char* label;
        Dialog dialog;
        Entry entry;
        QString pin;
        bool accepted;
    } const cases[] = {
        {"set: 63 typed", kSet, kTyped, longest, true},
        {"set: 64 typed", kSet, kTyped, oneOver, false},
        {"set: 64 pasted", kSet, kPasted, oneOver, false},
        {"set: 300 pasted", kSet, kPasted, huge, false},
        {"set: 66 bytes in 22 characters", kSet, kPasted, euros, false},
        {"change: new 64 pasted", kChangeNew, kPasted, oneOver, false},
        {"change: current 64 pasted", kChangeCurrent, kPasted, oneOver, false},
        {"change: current 63 pasted", kChangeCurrent, kPasted, longest, true},
        {"verify: 63 pasted", kVerify, kPasted, longest, true},
        {"verify: 64 typed", kVerify, kTyped, oneOver, false},
        {"verify: 64 pasted", kVerify, kPasted, oneOver, false},
        {"verify: 300 pasted", kVerify, kPasted, huge, false},
    };
    // The set and change dialogs prefix their refusal with "Set PIN failed:"; the verify dialog's
    // text has no prefix.
    const QString setRefusal = QStringLiteral(
        "Set PIN failed: PIN is Too Long\nThis security key accepts a PIN of at most 63 bytes.");
    const QString verifyRefusal =
        QStringLiteral("PIN is Too Long\nThis security key accepts a PIN of at most 63 bytes.");
    // A valid PIN for the edits not under test, so only the case's PIN can cause a refusal.
    const QString other = QStringLiteral("good-Pin-77");
    // Clears first, then types or pastes; the clipboard is emptied after the paste so no PIN stays
    // on it for later cases.
    auto enter = [](QLineEdit* edit, Entry entry, const QString& text) {
        edit->setFocus();
        edit->clear();
        if (entry == kTyped) {
            QTest::keyClicks(edit, text);
        } else {
            QGuiApplication::clipboard()->setText(text);
            edit->paste();
            QGuiApplication::clipboard()->clear();
        }
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Held as the common base type so one loop drives all three dialogs.
        std::unique_ptr<CSkinDialog> dialog;
        if (c.dialog == kSet)
            dialog = std::make_unique<FIDOSetPin>(host.window);
        else if (c.dialog == kVerify)
            dialog = std::make_unique<CVerifyPIN>(host.window);
        else
            dialog = std::make_unique<FIDOChangePin>(host.window);
        QLineEdit* longEdit = nullptr;
        QString shown;
        const int result = uitest::RunModal(
            dialog.get(), [&] { return dialog->DoModal(); },
            [&] {
                QWidget* d = dialog.get();
                if (c.dialog == kVerify) {
                    longEdit = Edit(d, CVerifyPIN::kIdEdit);
                    enter(longEdit, c.entry, c.pin);
                } else {
                    // For kChangeCurrent the case's PIN goes into the current edit and the new and
                    // confirm edits get the valid one; otherwise the reverse.
                    const bool current = c.dialog == kChangeCurrent;
                    if (c.dialog != kSet)
                        enter(Edit(d, FIDOChangePin::kIdCurrentEdit), c.entry,
                              current ? c.pin : other);
                    enter(Edit(d, FIDOSetPin::kIdNewEdit), c.entry, current ? other : c.pin);
                    enter(Edit(d, FIDOSetPin::kIdConfirmEdit), c.entry, current ? other : c.pin);
                    // longEdit is the edit holding the case's PIN; the cast gives both ids one
                    // type for the conditional.
                    longEdit = Edit(d, current ? FIDOChangePin::kIdCurrentEdit
                                               : static_cast<int>(FIDOSetPin::kIdNewEdit));
                }
                // Nothing the key could not take is cut off to fit.
                EXPECT_EQ(longEdit->text(), c.pin.left(kPinEditMaxChars));
                longEdit->setFocus();
                QTest::keyClick(longEdit, Qt::Key_Return);
                // An accepted PIN has already closed the dialog; a refused one leaves it open, so
                // its message is read and Escape then cancels it.
                if (!dialog->isVisible()) return;
                shown = c.dialog == kVerify ? static_cast<CVerifyPIN*>(d)->MessageText()
                                            : static_cast<PinDialogBase*>(d)->MessageText();
                QTest::keyClick(longEdit, Qt::Key_Escape);
            });
        EXPECT_EQ(result, c.accepted ? IDOK : IDCANCEL);
        // Accepted cases show no message; refused cases show the too-long text of their dialog
        // kind.
        EXPECT_EQ(shown, c.accepted ? QString() : c.dialog == kVerify ? verifyRefusal : setRefusal);
        // The edit is emptied however the dialog ended.
        EXPECT_TRUE(longEdit->text().isEmpty());
        std::string taken;
        if (c.dialog == kVerify)
            taken = Bytes(static_cast<CVerifyPIN*>(dialog.get())->Pin());
        else if (c.dialog == kChangeCurrent)
            taken = Bytes(static_cast<FIDOChangePin*>(dialog.get())->CurrentPin());
        else
            taken = Bytes(static_cast<PinDialogBase*>(dialog.get())->NewPin());
        // An accepted PIN is kept byte for byte; a refused one leaves an empty secret.
        EXPECT_EQ(taken, c.accepted ? c.pin.toStdString() : std::string());
    }
}

TEST_F(PinDialogs, VerificationChoiceByButtonOrNoneByTheCloseBox) {
    struct Case {
        // Each button ends with IDOK and its choice; the close box ends with IDCANCEL and no
        // choice.
        int button;  // 0: the close box
        int result, choice;
    } cases[] = {{CVerifyOpion::kIdPinOption, IDOK, CVerifyOpion::kChoicePin},
                 {CVerifyOpion::kIdFingerprintOption, IDOK, CVerifyOpion::kChoiceFingerprint},
                 {0, IDCANCEL, CVerifyOpion::kChoiceNone}};
    for (const Case& c : cases) {
        CVerifyOpion dialog(host.window);
        const int result = uitest::RunModal(dialog, [&] {
            EXPECT_EQ(dialog.size(), QSize(313, 276));
            // A non-zero id clicks that button; otherwise Escape must leave the dialog open and
            // only a click at the close box's centre ends it.
            if (c.button) {
                QTest::mouseClick(tw::GetDlgItem<CButtonEx>(&dialog, c.button), Qt::LeftButton);
            } else {
                QTest::keyClick(&dialog, Qt::Key_Escape);  // swallowed
                EXPECT_TRUE(dialog.isVisible());
                QTest::mouseClick(&dialog, Qt::LeftButton, {}, dialog.CloseBoxRect().center());
            }
        });
        EXPECT_EQ(result, c.result) << c.button;
        // The choice is read after the dialog ended, so it must outlive the modal run.
        EXPECT_EQ(dialog.Choice(), c.choice) << c.button;
    }
}

}  // namespace
