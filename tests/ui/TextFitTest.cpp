// Texts longer than their place: labels with the end-ellipsis style and the
// rows of the two lists end them in "…" (a passkey's relying party has it in
// the middle) and show them whole in a tooltip; texts that fit are shown
// whole, without a tooltip. The rename edit over a
// fingerprint row shows its text as the row does.
#include <gtest/gtest.h>

#include <QApplication>
#include <QHelpEvent>
#include <QLineEdit>
#include <QPainter>
#include <QTest>
#include <QToolTip>
#include <memory>

#include "UiTestSupport.h"
#include "ui/CMyListCtrl.h"
#include "ui/CXColorStatic.h"
#include "ui/ElidingLineEdit.h"
#include "ui/TextElision.h"
#include "ui/UiFont.h"

namespace {

using uitest::kEllipsis;
// 指纹识别 (fingerprint recognition), 中国银行 (Bank of China).
const QString kCjkWord = QString::fromUtf8("\xE6\x8C\x87\xE7\xBA\xB9\xE8\xAF\x86\xE5\x88\xAB");
const QString kCjkBank = QString::fromUtf8("\xE4\xB8\xAD\xE5\x9B\xBD\xE9\x93\xB6\xE8\xA1\x8C");

// Each shown line is a beginning of the whole text's line, and a cut one
// ends in the ellipsis.
void ExpectCutFrom(const QString& shown, const QString& whole, const char* label) {
    const QStringList shownLines = shown.split('\n');
    const QStringList wholeLines = whole.split('\n');
    ASSERT_LE(shownLines.size(), wholeLines.size()) << label;
    for (int i = 0; i < shownLines.size(); ++i) {
        QString line = shownLines[i];
        if (line.endsWith(kEllipsis)) line.chop(1);
        EXPECT_TRUE(wholeLines[i].startsWith(line)) << label << " line " << i;
    }
    EXPECT_TRUE(shown.endsWith(kEllipsis)) << label;
}

// Ink: the labels' and rows' text colours, not the white or grey grounds.
bool Coloured(QRgb pixel) {
    return qGray(pixel) < 200 || std::abs(qRed(pixel) - qBlue(pixel)) > 60;
}

// The tooltip a widget shows for a pointer at `pos`, empty when none.
QString ToolTipAt(QWidget* widget, QPoint pos) {
    // A tooltip that is asked to go leaves after a short delay.
    QToolTip::hideText();
    EXPECT_TRUE(QTest::qWaitFor([] { return !QToolTip::isVisible(); }, 5000));
    QHelpEvent help(QEvent::ToolTip, pos, widget->mapToGlobal(pos));
    QApplication::sendEvent(widget, &help);
    return QToolTip::isVisible() ? QToolTip::text() : QString();
}

}  // namespace

TEST(TextElision, LinesFitTheirBoxAndEndInAnEllipsisOnlyWhenCut) {
    uitest::EnsureApp();
    QFont font("Liberation Sans");
    font.setPixelSize(17);
    const QFontMetrics metrics(font);
    const int line = metrics.height();
    struct Case {
        const char* label;
        QString text;
        QSize box;
        bool elided;
        int lines;
    } const cases[] = {
        {"short ASCII", "SN: DEMO-0001", {190, line}, false, 1},
        {"long ASCII", "SN: " + QStringLiteral("0123456789").repeated(4), {190, line}, true, 1},
        {"short CJK", kCjkBank, {190, line}, false, 1},
        {"long CJK", kCjkWord.repeated(8), {190, line}, true, 1},
        {"two lines that fit", "Varnel Slim Series\n FIDO2 Key", {360, 2 * line}, false, 2},
        {"third line dropped", "one\ntwo\nthree", {360, 2 * line + line / 2}, true, 2},
        {"second line too wide",
         "one\n" + QStringLiteral("W").repeated(60),
         {200, 2 * line},
         true,
         2},
    };
    for (const Case& c : cases) {
        const tw::ElidedText fitted = tw::ElideLines(c.text, font, c.box);
        EXPECT_EQ(fitted.elided, c.elided) << c.label;
        const QStringList lines = fitted.shown.split('\n');
        EXPECT_EQ(lines.size(), c.lines) << c.label;
        for (const QString& l : lines) EXPECT_LE(metrics.horizontalAdvance(l), c.box.width());
        if (c.elided)
            ExpectCutFrom(fitted.shown, c.text, c.label);
        else
            EXPECT_EQ(fitted.shown, c.text) << c.label;
    }
    // A surrogate pair is never split: the cut falls between characters.
    const QString keys = QString::fromUtf8("\xF0\x9F\x94\x91").repeated(40);
    const QString cut = tw::ElideLine(keys, font, 100).shown;
    EXPECT_TRUE(cut.endsWith(kEllipsis));
    EXPECT_EQ((cut.size() - 1) % 2, 0);
    EXPECT_FALSE(cut.at(cut.size() - 2).isHighSurrogate());
}

namespace {

// Characters as a reader sees them, each several UTF-16 units long.
struct Character {
    const char* label;
    QString text;
};
const Character kCharacters[] = {
    {"emoji (a surrogate pair)", QString::fromUtf8("\xF0\x9F\x98\x80")},
    {"emoji with a skin tone", QString::fromUtf8("\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD")},
    {"family (a ZWJ sequence)",
     QString::fromUtf8("\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7"
                       "\xE2\x80\x8D\xF0\x9F\x91\xA6")},
    {"flag (two regional indicators)", QString::fromUtf8("\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA")},
    {"e with a combining acute", QStringLiteral(u"e\u0301")},
    {"a with two combining marks", QStringLiteral(u"a\u0308\u0323")},
    {"musical symbol (a surrogate pair)", QString::fromUtf8("\xF0\x9D\x84\x9E")},
};

}  // namespace

// No cut for the screen splits a character: the first character of a text,
// a text bounded to a number of UTF-16 units, and a line elided at its end
// or in its middle, at every width.
TEST(TextElision, CutsNeverSplitACharacter) {
    uitest::EnsureApp();
    for (const Character& c : kCharacters) {
        SCOPED_TRACE(c.label);
        ASSERT_GT(c.text.size(), 1);
        EXPECT_EQ(tw::FirstCharacter(c.text + "rest"), c.text);
        // Bounded with the cut inside the character: the character goes whole.
        const QString text = "ab" + c.text + "cd";
        for (qsizetype max = 2; max < 2 + c.text.size(); ++max)
            EXPECT_EQ(tw::CutAtCharacter(text, max), "ab") << max;
        EXPECT_EQ(tw::CutAtCharacter(text, 2 + c.text.size()), "ab" + c.text);
    }
    EXPECT_EQ(tw::FirstCharacter(QString()), QString());
    EXPECT_EQ(tw::FirstCharacter("Acme"), "A");
    EXPECT_EQ(tw::CutAtCharacter("Acme", 0), QString());
    EXPECT_EQ(tw::CutAtCharacter("Acme", 4), "Acme");

    // A line of them, letters between: where each character may end.
    QString line;
    QList<qsizetype> boundaries = {0};
    for (int round = 0; round < 2; ++round)
        for (const Character& c : kCharacters)
            for (const QString& part : {QStringLiteral("x"), c.text}) {
                line += part;
                boundaries << line.size();
            }
    const QFont font = tw::MakeFont(QStringLiteral("Tahoma"), 16, tw::FW_NORMAL);
    const QFontMetrics metrics(font);
    const int whole = metrics.horizontalAdvance(line);
    for (int width = metrics.horizontalAdvance(kEllipsis); width < whole; width += 3) {
        const QString right = tw::ElideLine(line, font, width).shown;
        ASSERT_TRUE(right.endsWith(kEllipsis)) << width;
        EXPECT_TRUE(boundaries.contains(right.size() - 1)) << width;
        EXPECT_TRUE(line.startsWith(right.chopped(1))) << width;
        const QString middle = tw::ElideLine(line, font, width, Qt::ElideMiddle).shown;
        const qsizetype mark = middle.indexOf(kEllipsis);
        ASSERT_GE(mark, 0) << width;
        const QString head = middle.left(mark);
        const QString tail = middle.mid(mark + 1);
        EXPECT_TRUE(line.startsWith(head) && boundaries.contains(head.size())) << width;
        EXPECT_TRUE(line.endsWith(tail) && boundaries.contains(line.size() - tail.size())) << width;
    }
}

TEST(CXColorStatic, EndEllipsisCutsALongTextAndShowsItWholeInTheTooltip) {
    std::unique_ptr<QWidget> host(uitest::MakeHost(420, 120));
    struct Case {
        const char* label;
        UINT style;
        QRect where;
        QString text;
        bool elided;
    } const cases[] = {
        {"serial, ASCII",
         SS_LEFT,
         {10, 10, 190, 36},
         "SN: " + QStringLiteral("A1B2C3D4").repeated(6),
         true},
        {"serial, short", SS_LEFT, {10, 10, 190, 36}, "SN: DEMO-0001", false},
        {"one line centred, CJK", SS_CENTERIMAGE, {10, 10, 190, 36}, kCjkWord.repeated(6), true},
        {"one line centred, short CJK", SS_CENTERIMAGE, {10, 10, 190, 36}, kCjkBank, false},
        {"model, two lines", SS_LEFT, {10, 10, 360, 56}, "Varnel Slim Series\n FIDO2 Key", false},
        {"model, too long",
         SS_LEFT,
         {10, 10, 360, 56},
         QStringLiteral("Varnel Wireless ").repeated(5),
         true},
        {"model, CJK", SS_LEFT, {10, 10, 360, 56}, kCjkWord.repeated(12), true},
    };
    for (const Case& c : cases) {
        auto* label = new CXColorStatic(host.get(), QString(), c.style | SS_ENDELLIPSIS);
        label->setGeometry(c.where);
        label->SetFontSize(20);
        label->SetTextColor(RGB(200, 0, 0));
        label->SetWindowText(c.text);
        label->show();
        EXPECT_EQ(label->IsTextElided(), c.elided) << c.label;
        if (c.elided) {
            ExpectCutFrom(label->ShownText(), c.text, c.label);
            EXPECT_EQ(label->toolTip(), c.text) << c.label;
        } else {
            EXPECT_EQ(label->ShownText(), c.text) << c.label;
            EXPECT_TRUE(label->toolTip().isEmpty()) << c.label;
        }
        // The text ends inside the label, and never wraps under its start.
        const QImage shot = uitest::Grab(host.get());
        const QRect ink = uitest::InkBounds(shot, c.where, Coloured);
        EXPECT_FALSE(ink.isEmpty()) << c.label;
        EXPECT_LT(ink.right(), c.where.right() - 1) << c.label;
        const int lines = static_cast<int>(label->ShownText().count('\n')) + 1;
        EXPECT_LE(ink.height(), lines * QFontMetrics(label->CurrentFont()).height()) << c.label;
        // A short text afterwards takes its tooltip away.
        label->SetWindowText("SN: 1");
        EXPECT_TRUE(label->toolTip().isEmpty()) << c.label;
        delete label;
    }
}

TEST(CXColorStatic, TextCellsOffLeaveTheGroundUnderTheText) {
    uitest::EnsureApp();
    class Ground : public QWidget {
      protected:
        void paintEvent(QPaintEvent*) override {
            QPainter(this).fillRect(rect(), QColor(0, 128, 0));
        }
    } host;
    host.setFixedSize(300, 60);
    auto* label = new CXColorStatic(&host, "No accounts", SS_CENTER | SS_CENTERIMAGE);
    label->setGeometry(10, 10, 280, 40);
    label->SetFontSize(16);
    label->SetTextColor(RGB(150, 150, 150));
    label->SetOpaqueTextCells(false);
    host.show();
    const QImage shot = uitest::Grab(&host);
    const QRect text = uitest::InkBounds(shot, label->geometry(), [](QRgb p) {
        return qRed(p) > 100 && qGreen(p) > 100;  // the grey glyphs
    });
    ASSERT_FALSE(text.isEmpty());
    // Nothing white anywhere: between and around the glyphs the ground shows.
    EXPECT_TRUE(uitest::InkBounds(shot, text.adjusted(-3, -3, 3, 3), [](QRgb p) {
                    return qRed(p) > 240 && qGreen(p) > 240 && qBlue(p) > 240;
                }).isEmpty());
}

namespace {

template <typename List>
std::unique_ptr<QWidget> MakeList(List** out, const std::vector<int>& widths, int rowHeight) {
    std::unique_ptr<QWidget> host(uitest::MakeHost(480, 360));
    auto* list = new List(host.get());
    list->setGeometry(10, 10, 448, 332);
    list->SetRowHeight(rowHeight);
    for (size_t c = 0; c < widths.size(); ++c)
        list->InsertColumn(static_cast<int>(c), QString(), widths[c]);
    list->show();
    *out = list;
    return host;
}

}  // namespace

TEST(CMyListCtrl, LongNamesEndInAnEllipsisWithinTheirColumnAndShowWholeAsTooltips) {
    CMyListCtrl* list = nullptr;
    auto host = MakeList(&list, {420, 28}, 30);
    struct Case {
        const char* label;
        QString name;
        bool elided;
    } const cases[] = {
        {"short ASCII", "Right thumb", false},
        {"32 wide letters", QStringLiteral("W").repeated(32), true},
        {"short CJK", kCjkWord, false},
        {"long CJK", kCjkWord.repeated(8), true},
    };
    for (int row = 0; row < 4; ++row) {
        list->InsertItem(row, cases[row].name);
        list->SetItemText(row, 1, QString::fromUtf8("\xC3\x97"));
    }
    const QImage shot = uitest::Grab(host.get());
    for (int row = 0; row < 4; ++row) {
        const Case& c = cases[row];
        const QString shown = list->ShownText(row, 0);
        const QRect cell = list->GetSubItemRect(row, 0);
        if (c.elided)
            ExpectCutFrom(shown, c.name, c.label);
        else
            EXPECT_EQ(shown, c.name) << c.label;
        EXPECT_EQ(ToolTipAt(list, cell.center()), c.elided ? c.name : QString()) << c.label;
        // The name's blue stays in its own column, clear of the mark's.
        const QRect row_(list->mapTo(host.get(), cell.topLeft()), QSize(448, cell.height()));
        const QRect ink =
            uitest::InkBounds(shot, row_, [](QRgb p) { return qBlue(p) > qRed(p) + 60; });
        ASSERT_FALSE(ink.isEmpty()) << c.label;
        EXPECT_LT(ink.right(), list->mapTo(host.get(), cell.topRight()).x() - 2) << c.label;
    }
}

namespace {

// A passkey's row: a relying party longer than the column is cut in its
// middle, keeping the end of its domain, which names the site (two that
// differ only there read differently); a long user is cut at its end. A row
// with a cut line shows its whole text as the tooltip over any of its
// columns; a row shown whole has none.
struct PasskeyRowCase {
    const char* label;
    QString rp, user;
    bool rpCut, userCut;
    QString rpEnd;    // what stays in view of a cut relying party
    QString sibling;  // a relying party beside it, differing only at the end
};

void PrintTo(const PasskeyRowCase& c, std::ostream* os) {
    *os << c.label;
}

class PasskeyRow : public ::testing::TestWithParam<PasskeyRowCase> {};

TEST_P(PasskeyRow, ALongRelyingPartyIsCutInTheMiddleAndTheRowShowsItWholeAsTooltip) {
    const PasskeyRowCase& c = GetParam();
    CMyListCtrl1* list = nullptr;
    auto host = MakeList(&list, {40, 320, 50}, 55);
    list->InsertItem(0, "T");
    list->SetItemText(0, 1, c.rp + '\n' + c.user);
    if (!c.sibling.isEmpty()) {
        list->InsertItem(1, "T");
        list->SetItemText(1, 1, c.sibling + '\n' + c.user);
    }
    const QImage shot = uitest::Grab(host.get());

    const QStringList shown = list->ShownText(0, 1).split('\n');
    ASSERT_EQ(shown.size(), 2);
    if (c.rpCut) {
        ASSERT_EQ(shown[0].count(kEllipsis), 1) << shown[0].toStdString();
        const qsizetype mark = shown[0].indexOf(kEllipsis);
        const QString head = shown[0].left(mark);
        const QString tail = shown[0].mid(mark + 1);
        EXPECT_FALSE(head.isEmpty());
        EXPECT_TRUE(c.rp.startsWith(head)) << head.toStdString();
        EXPECT_TRUE(c.rp.endsWith(tail)) << tail.toStdString();
        EXPECT_TRUE(tail.endsWith(c.rpEnd) && tail.size() >= c.rpEnd.size()) << tail.toStdString();
    } else {
        EXPECT_EQ(shown[0], c.rp);
    }
    if (c.userCut) {
        ASSERT_TRUE(shown[1].endsWith(kEllipsis));
        EXPECT_TRUE(c.user.startsWith(shown[1].chopped(1)));
    } else {
        EXPECT_EQ(shown[1], c.user);
    }
    if (!c.sibling.isEmpty()) {
        const QString besideShown = list->ShownText(1, 1).split('\n').value(0);
        EXPECT_NE(besideShown, shown[0]);
        EXPECT_TRUE(besideShown.endsWith(c.sibling.right(c.rpEnd.size())))
            << besideShown.toStdString();
    }

    const QString whole = c.rp + '\n' + c.user;
    const bool cut = c.rpCut || c.userCut;
    for (int column = 0; column < 3; ++column) {
        const QRect cell = list->GetSubItemRect(0, column);
        const QPoint at(std::min(cell.center().x(), list->width() - 5), cell.center().y());
        EXPECT_EQ(ToolTipAt(list, at), cut ? whole : QString()) << "column " << column;
    }
    // Dark text only inside the text column.
    const QRect cell = list->GetSubItemRect(0, 1);
    const QRect band(list->mapTo(host.get(), cell.topLeft()), QSize(448 - 40, cell.height()));
    const QRect ink = uitest::InkBounds(shot, band, [](QRgb p) { return qGray(p) < 120; });
    ASSERT_FALSE(ink.isEmpty());
    EXPECT_LT(ink.right(), list->mapTo(host.get(), cell.topRight()).x() - 2);
}

const QString kLongDomain = QStringLiteral("a").repeated(241) + ".example.com";

INSTANTIATE_TEST_SUITE_P(
    CMyListCtrl1, PasskeyRow,
    ::testing::Values(
        PasskeyRowCase{"Short", "example.com", "alice", false, false, {}, {}},
        PasskeyRowCase{"OrgBesideCom", "accounts.a-rather-long-domain-name.example.org", "alice",
                       true, false, "example.org",
                       "accounts.a-rather-long-domain-name.example.com"},
        PasskeyRowCase{"ComBesideOrg", "accounts.a-rather-long-domain-name.example.com", "alice",
                       true, false, "example.com",
                       "accounts.a-rather-long-domain-name.example.org"},
        PasskeyRowCase{"DomainOf253", kLongDomain, "alice", true, false, ".example.com", {}},
        PasskeyRowCase{"LongSubdomains",
                       QStringLiteral("login.").repeated(12) + "example.com",
                       "alice",
                       true,
                       false,
                       "example.com",
                       {}},
        PasskeyRowCase{"LongUser",
                       "example.com",
                       QStringLiteral("someone.").repeated(10) + "@example.com",
                       false,
                       true,
                       {},
                       {}},
        PasskeyRowCase{"CjkUser", "example.cn", kCjkWord.repeated(10), false, true, {}, {}},
        PasskeyRowCase{"ShortCjkUser", "example.cn", kCjkBank, false, false, {}, {}},
        PasskeyRowCase{"BothCut",
                       "accounts.a-rather-long-domain-name.example.org",
                       "carol.with.a.long.name@a-rather-long-domain-name.example.org",
                       true,
                       true,
                       "example.org",
                       {}}),
    [](const ::testing::TestParamInfo<PasskeyRowCase>& info) {
        return std::string(info.param.label);
    });

}  // namespace

// Each line of a passkey's row is read on its own, up to 255 UTF-16 units
// cut between characters: a relying party of 253 characters leaves the
// user's line whole, and a line cut by that bound ends in "…" like one cut
// for its width, whole in the tooltip.
TEST(CMyListCtrl1, EachLineIsBoundedOnItsOwnAndCutBetweenCharacters) {
    CMyListCtrl1* list = nullptr;
    // A text column wide enough that only the bound can cut a line.
    auto host = MakeList(&list, {40, 20000, 50}, 55);
    const QString domain = QStringLiteral("a").repeated(241) + ".example.com";
    ASSERT_EQ(domain.size(), 253);
    const QString emoji = QString::fromUtf8("\xF0\x9F\x98\x80");
    struct Case {
        const char* label;
        QString rp, user, shownRp, shownUser;
    } const cases[] = {
        {"253-character relying party", domain, "alice", domain, "alice"},
        {"a user line after it, of 255", domain, QStringLiteral("u").repeated(255), domain,
         QStringLiteral("u").repeated(255)},
        {"surrogate pair at the bound", QStringLiteral("r").repeated(254) + emoji + "tail", "bob",
         QStringLiteral("r").repeated(254) + kEllipsis, "bob"},
        {"combining mark at the bound", "example.com",
         QStringLiteral("u").repeated(254) + QStringLiteral(u"e\u0301") + "x", "example.com",
         QStringLiteral("u").repeated(254) + kEllipsis},
    };
    for (int row = 0; row < 4; ++row) {
        list->InsertItem(row, "T");
        list->SetItemText(row, 1, cases[row].rp + '\n' + cases[row].user);
    }
    for (int row = 0; row < 4; ++row) {
        const Case& c = cases[row];
        const QStringList shown = list->ShownText(row, 1).split('\n');
        ASSERT_EQ(shown.size(), 2) << c.label;
        EXPECT_EQ(shown[0], c.shownRp) << c.label;
        EXPECT_EQ(shown[1], c.shownUser) << c.label;
        const bool cut = c.shownRp != c.rp || c.shownUser != c.user;
        const QRect cell = list->GetSubItemRect(row, 1);
        EXPECT_EQ(ToolTipAt(list, QPoint(cell.left() + 20, cell.center().y())),
                  cut ? c.rp + '\n' + c.user : QString())
            << c.label;
    }
    // The fingerprint list's names follow the same bound.
    CMyListCtrl* names = nullptr;
    auto namesHost = MakeList(&names, {20000, 28}, 30);
    names->InsertItem(0, QStringLiteral("n").repeated(254) + emoji);
    EXPECT_EQ(names->ShownText(0, 0), QStringLiteral("n").repeated(254) + kEllipsis);
}

TEST(CMyListCtrl, TheNameEditShowsItsTextWhereAndAsTheRowDoesInsideTheList) {
    CMyListCtrl* list = nullptr;
    auto host = MakeList(&list, {420, 28}, 30);
    for (int row = 0; row < 3; ++row) list->InsertItem(row, QString("Fingerprint %1").arg(row + 1));
    auto* edit = new QLineEdit(list);
    QPalette palette = edit->palette();
    palette.setColor(QPalette::Text, QColor(0, 160, 233));  // the row's blue
    palette.setColor(QPalette::Base, QColor(0xE6, 0xE6, 0xE6));
    edit->setPalette(palette);
    edit->setFont(QFont("DejaVu Serif", 9));  // whatever it had before
    const auto blue = [](QRgb p) { return qBlue(p) > qRed(p) + 60; };
    for (int row : {0, 2}) {
        const QRect cell = list->GetSubItemRect(row, 0);
        const QRect band(list->mapTo(host.get(), cell.topLeft()), QSize(448, cell.height()));
        edit->hide();
        const QRect rowInk = uitest::InkBounds(uitest::Grab(host.get()), band, blue);
        list->PlaceNameEdit(edit, row);
        edit->setText(list->GetItemText(row, 0));
        edit->show();
        const QRect editInk = uitest::InkBounds(uitest::Grab(host.get()), band, blue);
        EXPECT_EQ(edit->font(), CMyListCtrl::NameFont()) << row;
        EXPECT_TRUE(list->rect().contains(edit->geometry())) << row;
        ASSERT_FALSE(rowInk.isEmpty());
        EXPECT_EQ(editInk.left(), rowInk.left()) << row;
        EXPECT_EQ(editInk.top(), rowInk.top()) << row;
        EXPECT_EQ(editInk.size(), rowInk.size()) << row;
    }
}

namespace {

// A read-only edit as the passkey details show one: frameless, 16-pixel
// Tahoma, in a white host.
template <typename Edit>
Edit* MakeValueEdit(QWidget* host, const QString& text) {
    auto* edit = new Edit(host);
    edit->setReadOnly(true);
    edit->setFrame(false);
    edit->setFont(tw::MakeFont(QStringLiteral("Tahoma"), 16, tw::FW_NORMAL));
    edit->setGeometry(10, 10, 290, 24);
    edit->setText(text);
    edit->setCursorPosition(0);
    edit->show();
    return edit;
}

bool SameColumns(const QImage& a, const QImage& b, int from, int to) {
    for (int y = 0; y < a.height(); ++y)
        for (int x = from; x < to; ++x)
            if (a.pixel(x, y) != b.pixel(x, y)) return false;
    return true;
}

const QString kLongRp = QStringLiteral("accounts.a-rather-long-domain-name.example.org");

}  // namespace

TEST(ElidingLineEdit, ALongValueEndsInAnEllipsisWhereTheEditDrawsItsTextAndShowsWholeAsTooltip) {
    std::unique_ptr<QWidget> host(uitest::MakeHost(400, 100));
    auto* edit = MakeValueEdit<ElidingLineEdit>(host.get(), kLongRp);
    uitest::Settle();
    // The edit keeps the whole text; it only draws it shorter.
    EXPECT_EQ(edit->text(), kLongRp);
    EXPECT_TRUE(edit->IsTextElided());
    const QString shown = edit->ShownText();
    ASSERT_TRUE(shown.endsWith(kEllipsis));
    EXPECT_TRUE(kLongRp.startsWith(shown.chopped(1)));
    EXPECT_EQ(edit->toolTip(), kLongRp);

    // Where the shortened text stands: as a plain edit draws the same
    // beginning, to the pixel, up to the ellipsis.
    auto* plain = MakeValueEdit<QLineEdit>(host.get(), shown.chopped(1));
    uitest::Settle();
    const QImage elided = uitest::Grab(edit);
    const QImage beginning = uitest::Grab(plain);
    const int before =
        QFontMetrics(edit->font()).horizontalAdvance(shown.chopped(1)) - 2;  // the last glyph's
    EXPECT_TRUE(SameColumns(elided, beginning, 0, before));
    // The ellipsis is drawn, and no ink reaches the edge.
    EXPECT_FALSE(SameColumns(elided, beginning, 0, edit->width()));
    const QRect ink = uitest::InkBounds(elided, elided.rect(), uitest::NotWhite);
    EXPECT_LT(ink.right(), edit->width() - 2);

    // A value that fits is drawn as any edit draws it, without a tooltip.
    edit->setText(QStringLiteral("example.com"));
    plain->setText(QStringLiteral("example.com"));
    uitest::Settle();
    EXPECT_FALSE(edit->IsTextElided());
    EXPECT_EQ(edit->ShownText(), QStringLiteral("example.com"));
    EXPECT_TRUE(edit->toolTip().isEmpty());
    EXPECT_EQ(uitest::Grab(edit), uitest::Grab(plain));
}

TEST(ElidingLineEdit, WithTheFocusTheWholeValueScrollsAndTheSideWithMoreFadesOut) {
    std::unique_ptr<QWidget> host(uitest::MakeHost(400, 100));
    auto* edit = MakeValueEdit<ElidingLineEdit>(host.get(), kLongRp);
    host->activateWindow();
    edit->setFocus();
    uitest::Settle();
    ASSERT_TRUE(edit->hasFocus());
    // All of it can be selected and copied.
    edit->selectAll();
    EXPECT_EQ(edit->selectedText(), kLongRp);
    edit->deselect();

    // At the start, more lies to the right: its edge shows only the ground.
    edit->setCursorPosition(0);
    uitest::Settle();
    EXPECT_FALSE(edit->MoreOnTheLeft());
    EXPECT_TRUE(edit->MoreOnTheRight());
    QImage shot = uitest::Grab(edit);
    EXPECT_TRUE(
        uitest::InkBounds(shot, QRect(edit->width() - 4, 0, 4, edit->height()), uitest::NotWhite)
            .isEmpty());
    // At the end, more lies to the left, and its edge fades out instead.
    edit->end(false);
    uitest::Settle();
    EXPECT_TRUE(edit->MoreOnTheLeft());
    EXPECT_FALSE(edit->MoreOnTheRight());
    shot = uitest::Grab(edit);
    EXPECT_TRUE(
        uitest::InkBounds(shot, QRect(0, 0, 4, edit->height()), uitest::NotWhite).isEmpty());
    // The last letter is whole, inside the edit.
    const QRect ink = uitest::InkBounds(shot, shot.rect(), uitest::NotWhite);
    EXPECT_LT(ink.right(), edit->width() - 2);

    // Leaving the edit shows the shortened text again, from the start.
    edit->clearFocus();
    uitest::Settle();
    EXPECT_EQ(edit->cursorPosition(), 0);
    EXPECT_TRUE(edit->ShownText().endsWith(kEllipsis));
}
