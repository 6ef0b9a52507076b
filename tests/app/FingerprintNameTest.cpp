// Fingerprint names are held to the field the key keeps them in: 16 bytes
// of UTF-8 on keys with the maker's fingerprint commands, 32 with CTAP 2.1
// bio enrolment. The name dialog and the rename edit take no more, and never
// half a character, whether the name is typed or pasted.
#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QLineEdit>
#include <QTest>
#include <cstring>
#include <memory>
#include <string>

#include "UiTestSupport.h"
#include "app/common/Utf8ByteLimit.h"
#include "app/dialogs/CFPAddAlias.h"
#include "app/monitor/ProcessGlobals.h"
#include "app/pages/FPProcess.h"
#include "ui/CButtonEx.h"
#include "ui/CMyListCtrl.h"
#include "ui/ControlId.h"

namespace {

// Each of these constants is named by its UTF-8 length, so a case can place a character to fit
// exactly at the 16-byte edge or to straddle it.
const QString kE = QString::fromUtf8("\xC3\xA9");            // é, 2 bytes
const QString kEuro = QString::fromUtf8("\xE2\x82\xAC");     // €, 3 bytes
const QString kKey = QString::fromUtf8("\xF0\x9F\x94\x91");  // a key, 4 bytes in 2 units
const QString kEAcute = QString::fromUtf8("e\xCC\x81");      // e and a combining accent
// Every character here takes three bytes, so a 16-byte field holds five of them (15 bytes) and the
// sixth would straddle the edge.
const QString kJapanese = QString::fromUtf8(
    "\xE6\x8C\x87\xE7\xB4\x8B\xE3\x81\xA7\xE3\x81\x99"
    "\xE5\x8F\xB3\xE6\x89\x8B\xE8\xA6\xAA\xE6\x8C\x87");

// Each character is one byte, so n is both the character count and the byte count. For example,
// Ascii(15) leaves exactly one byte free in a 16-byte field.
QString Ascii(int n) {
    return QString(n, QLatin1Char('a'));
}

// FitUtf8Bytes treats the difference between `before` and `after` as new input and keeps only as
// much of it as fits in 16 bytes, moving the cursor back by what it dropped. For example, "pasted
// in the middle" has 6 bytes already there, so 10 of the 20 pasted letters fit and the cursor
// lands at 3 + 10 = 13.
TEST(FitUtf8Bytes, KeepsWhatWasThereAndTheLongestWholeBeginningOfWhatCameIn) {
    struct Case {
        const char* label;
        QString before, after;
        int cursor;  // in `after`, behind what came in
        QString kept;
        // This is compared only when something was cut.
        int keptCursor;
    } const cases[] = {
        {"fits", "abc", "abcd", 4, "abcd", 4},
        {"one over at the end", Ascii(16), Ascii(17), 17, Ascii(16), 16},
        {"two bytes straddling", Ascii(15), Ascii(15) + kE, 16, Ascii(15), 15},
        {"two bytes fitting", Ascii(14), Ascii(14) + kE, 15, Ascii(14) + kE, 15},
        {"four bytes straddling", Ascii(13), Ascii(13) + kKey, 15, Ascii(13), 13},
        {"a combining accent alone is refused, the letter stays", Ascii(15) + "e",
         Ascii(15) + kEAcute, 17, Ascii(15) + "e", 16},
        {"pasted in the middle", "abcdef", "abc" + Ascii(20) + "def", 23, "abc" + Ascii(10) + "def",
         13},
        {"pasted characters of three bytes", "", kJapanese, 8, kJapanese.left(5), 5},
        {"pasted pair and accent at the edge", Ascii(12), Ascii(12) + kKey + kEAcute, 17,
         Ascii(12) + kKey, 14},
        {"what was there is over too: all counts as new", Ascii(20), Ascii(21), 21, Ascii(16), 16},
    };
    // The cursor is copied because FitUtf8Bytes rewrites it through the pointer.
    for (const Case& c : cases) {
        int cursor = c.cursor;
        EXPECT_EQ(FitUtf8Bytes(c.before, c.after, 16, &cursor), c.kept) << c.label;
        // When the input fit whole, the cursor the function leaves is not checked.
        if (c.kept != c.after) {
            EXPECT_EQ(cursor, c.keptCursor) << c.label;
        }
    }
}

// Each way of entering text takes a different path into QLineEdit: one key event per character, a
// single insert call, or the clipboard. The limit has to hold on all three.
enum class Entry { kTyped, kInserted, kPasted };

// One row drives the name dialog from `start`, feeding `input` by way of `entry`.
struct NameCase {
    const char* label;
    QString start;  // the edit's text before, the caret at its end
    Entry entry;
    QString input;
    QString name;  // what the edit then holds
};

// Feeds `input` to `edit` at its caret.
void Put(QLineEdit* edit, Entry entry, const QString& input) {
    switch (entry) {
        case Entry::kTyped:
            QTest::keyClicks(edit, input);
            break;
        case Entry::kInserted:  // through a keyboard map or an input method
            edit->insert(input);
            break;
        case Entry::kPasted:
            // This writes the application's clipboard; the fixture's TearDown clears it again.
            QGuiApplication::clipboard()->setText(input);
            edit->paste();
            break;
    }
}

// Cases for a field of 16 bytes.
const NameCase kNameCases[] = {
    {"ASCII up to the field", "", Entry::kTyped, "Right thumb left", "Right thumb left"},
    {"ASCII past the field", "", Entry::kTyped, "Right thumb renamed", "Right thumb rena"},
    {"one more at the end is refused", Ascii(16), Entry::kTyped, "b", Ascii(16)},
    {"two bytes straddling", Ascii(15), Entry::kInserted, kE, Ascii(15)},
    {"two bytes fitting", Ascii(14), Entry::kInserted, kE, Ascii(14) + kE},
    {"three bytes straddling", Ascii(14), Entry::kInserted, kEuro, Ascii(14)},
    {"four bytes straddling", Ascii(13), Entry::kInserted, kKey, Ascii(13)},
    {"four bytes fitting", Ascii(12), Entry::kInserted, kKey, Ascii(12) + kKey},
    {"accented letters: eight of them", "", Entry::kPasted, QString(12, kE.at(0)),
     QString(8, kE.at(0))},
    {"pasted ASCII keeps its beginning", "", Entry::kPasted, "Right thumb renamed",
     "Right thumb rena"},
    {"pasted behind a name", "Thumb ", Entry::kPasted, "of the right hand", "Thumb of the rig"},
    {"pasted characters of three bytes", "", Entry::kPasted, kJapanese, kJapanese.left(5)},
    {"pasted accent sequence not split", Ascii(14), Entry::kPasted, kEAcute + "x", Ascii(14)},
};

// TearDown zeroes the clipboard and the device globals that the rename test sets, so each test
// starts from empty device info.
class FingerprintNames : public ::testing::Test {
  protected:
    void SetUp() override { uitest::EnsureApp(); }
    void TearDown() override {
        QGuiApplication::clipboard()->clear();
        g_hDevice = 0;
        std::memset(&g_blkDevInfo, 0, sizeof(g_blkDevInfo));
    }
    // The host is a fixed-size parent for the dialogs and pages under test.
    std::unique_ptr<QWidget> host{uitest::MakeHost(764, 539)};
};

// A fresh dialog runs for each case. The lambda runs while the dialog is up, then clicks Next, so
// Name() must return the trimmed text unchanged.
TEST_F(FingerprintNames, TheNameDialogTakesNoMoreThanTheKeysFieldInWholeCharacters) {
    for (const NameCase& c : kNameCases) {
        CFPAddAlias alias(0, host.get());
        const int result = uitest::RunModal(alias, [&] {
            auto* edit = tw::GetDlgItem<QLineEdit>(&alias, CFPAddAlias::kIdName);
            ASSERT_NE(edit, nullptr);
            // This checks the proposal first, because setText on the next line replaces it.
            EXPECT_EQ(edit->text(), "Fingerprint 1");  // the proposal
            edit->setFocus();
            // After setText the caret is at the end, so the input from Put lands behind `start`.
            edit->setText(c.start);
            Put(edit, c.entry, c.input);
            EXPECT_EQ(edit->text(), c.name) << c.label;
            // This checks the byte bound directly as well, in case a row of the table were wrong.
            EXPECT_LE(edit->text().toUtf8().size(), CFPAddAlias::kMaxNameBytes) << c.label;
            QTest::mouseClick(tw::GetDlgItem<CButtonEx>(&alias, CFPAddAlias::kIdNext),
                              Qt::LeftButton);
        });
        // Next must accept every trimmed name, including one cut short.
        EXPECT_EQ(result, IDOK) << c.label;
        EXPECT_EQ(alias.Name(), c.name) << c.label;
    }
}

// The rename edit takes what the key in hand keeps: 16 bytes in the maker's
// dialect, 32 with CTAP 2.1 bio enrolment.
TEST_F(FingerprintNames, TheRenameEditTakesWhatTheKeyInHandKeeps) {
    // An é takes two bytes, so the field holds half as many characters as it has bytes.
    const QString longName = QString(40, kE.at(0));  // 80 bytes
    for (const bool ctap21 : {false, true}) {
        std::memset(&g_blkDevInfo, 0, sizeof(g_blkDevInfo));
        // This flag alone chooses between the 32-byte and the 16-byte field.
        g_blkDevInfo.m_u1Ctap21Bio = ctap21 ? 1 : 0;
        g_blkDevInfo.FpList.count = 1;
        g_blkDevInfo.FpList.entries[0].templateId = 3;
        std::strcpy(g_blkDevInfo.FpList.entries[0].name, "Left");
        FPProcess page(host.get());
        page.Create();
        page.show();
        page.ShowListView();
        page.RefreshList();
        // Double-clicking the name cell of row 0 opens the inline rename edit.
        QTest::mouseDClick(page.List(), Qt::LeftButton, {}, page.NameRect(0).center());
        FpRenameEdit* edit = page.RenameEdit();
        ASSERT_TRUE(edit->isVisible());
        EXPECT_EQ(edit->text(), "Left");
        QGuiApplication::clipboard()->setText(longName);
        edit->paste();  // over the selected name
        const int bytes = ctap21 ? 32 : 16;
        // The paste is cut to whole two-byte characters: 8 of them at 16 bytes, 16 at 32.
        EXPECT_EQ(edit->text(), longName.left(bytes / 2)) << ctap21;
        QTest::keyClicks(edit, "x");
        // The field is already full, so the typed "x" is refused and the length stays exactly at
        // the limit.
        EXPECT_EQ(edit->text().toUtf8().size(), bytes) << ctap21;
        edit->clear();  // an empty name renames nothing
    }
}

// A name as the key gives it, cut to its field: a last character the field
// cut is dropped, never shown as U+FFFD; bytes that are not UTF-8 anywhere
// else still show as U+FFFD.
struct StoredNameCase {
    const char* label;
    std::string bytes;  // the field's bytes (at most 32; unterminated at 32)
    QString shown;
};

const QString kBad = QString(QChar(0xFFFD));
// Fourteen bytes, so one two-byte character fills a 16-byte field exactly.
const std::string k14(14, 'A');

// A sequence cut at the end of the field vanishes. Bytes that can begin no character give one
// U+FFFD each, as in the surrogate row, where two bytes show as two.
const StoredNameCase kStoredNames[] = {
    {"whole ASCII", std::string(16, 'A'), QString(16, 'A')},
    {"two-byte character whole", k14 + "\xC3\xA9", QString(14, 'A') + kE},
    {"two-byte character cut after its first byte", std::string(15, 'A') + "\xC3",
     QString(15, 'A')},
    {"three-byte character cut after one byte", std::string(15, 'A') + "\xE2", QString(15, 'A')},
    {"three-byte character cut after two bytes", k14 + "\xE2\x82", QString(14, 'A')},
    {"three-byte character whole", std::string(13, 'A') + "\xE2\x82\xAC", QString(13, 'A') + kEuro},
    {"four-byte character cut after one byte", std::string(15, 'A') + "\xF0", QString(15, 'A')},
    {"four-byte character cut after two bytes", k14 + "\xF0\x9F", QString(14, 'A')},
    {"four-byte character cut after three bytes", std::string(13, 'A') + "\xF0\x9F\x94",
     QString(13, 'A')},
    {"four-byte character whole", std::string(12, 'A') + "\xF0\x9F\x94\x91",
     QString(12, 'A') + kKey},
    {"the whole 32-byte field, cut", std::string(30, 'A') + "\xE2\x82", QString(30, 'A')},
    {"Japanese cut at 16 bytes", "\xE6\x8C\x87\xE7\xB4\x8B\xE3\x81\xA7\xE3\x81\x99\xE5\x8F\xB3\xE6",
     kJapanese.left(5)},
    {"a byte that is not UTF-8 inside",
     "AA\xFF"
     "BB",
     "AA" + kBad + "BB"},
    {"a lone continuation byte at the end", "AB\x80", "AB" + kBad},
    {"a lead byte that starts nothing at the end", "AB\xC0", "AB" + kBad},
    {"a begun sequence no character can have (surrogate)", "AB\xED\xA0", "AB" + kBad + kBad},
    {"a whole character then one byte too many", "AB\xC3\xA9\xA9", "AB" + kE + kBad},
};

// With the CTAP 2.1 flag set, the page uses the 32-byte field, which the longest row needs. One
// page is reused for every row.
TEST_F(FingerprintNames, ANameTheKeyCutShowsWithoutItsBegunCharacter) {
    g_blkDevInfo.m_u1Ctap21Bio = 1;
    FPProcess page(host.get());
    page.Create();
    page.show();
    page.ShowListView();
    for (const StoredNameCase& c : kStoredNames) {
        // The row must leave at least one byte of the name array free.
        ASSERT_LE(c.bytes.size(), sizeof(g_blkDevInfo.FpList.entries[0].name) - 1) << c.label;
        // Resetting the whole list clears bytes left by a longer earlier row, and its zeroes end
        // the name, since the memcpy below copies no terminator.
        g_blkDevInfo.FpList = FpList{};
        g_blkDevInfo.FpList.count = 1;
        g_blkDevInfo.FpList.entries[0].templateId = 1;
        std::memcpy(g_blkDevInfo.FpList.entries[0].name, c.bytes.data(), c.bytes.size());
        // RefreshList rebuilds the rows from g_blkDevInfo, so each row's bytes show up on the
        // list.
        page.RefreshList();
        ASSERT_EQ(page.List()->GetItemCount(), 1) << c.label;
        EXPECT_EQ(page.List()->GetItemText(0, FPProcess::kColumnName), c.shown) << c.label;
    }
}

}  // namespace
