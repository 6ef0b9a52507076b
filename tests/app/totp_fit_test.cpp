// How the TOTP page's texts fit its cards, against a simulated key: a label
// (issuer and name) longer than its line ends in "…", whole in the card's
// tooltip; one that fits its line (below the mark, wider than the code line
// beside it) shows whole; "No accounts" stands inside one empty slot and
// leaves every slot's outline as it is; an avatar shows a whole first
// character, whatever its length in UTF-16.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <utility>
#include <vector>

#include "OtpFixture.h"
#include "UiTestSupport.h"
#include "app/pages/CTOTPProcess.h"
#include "app/pages/OtpAccountCache.h"
#include "app/window/CTokenWardenDlg.h"
#include "ui/ControlId.h"

namespace {

class TotpFit : public OtpFixture {
  protected:
    CTOTPProcess* Page() { return window->Totp(); }
    // The cards that show an account, with its label (issuer and name).
    std::vector<std::pair<int, QString>> ShownAccounts() {
        std::vector<std::pair<int, QString>> shown;
        for (int card = 1; card <= CTOTPProcess::kCards; ++card)
            if (const OtpAccountRecord* record = Page()->CardRecord(card))
                shown.emplace_back(card, otp::AccountLabel(*record));
        return shown;
    }
};

}  // namespace

TEST_F(TotpFit, LongCardLabelsEndInAnEllipsisAndShowWholeInTheTooltip) {
    PlugAndOpen();
    // 中国银行 (a bank), 张三的账户名称 (Zhang San's account name), 张三.
    const std::string bank = "\xE4\xB8\xAD\xE5\x9B\xBD\xE9\x93\xB6\xE8\xA1\x8C";
    const std::string longUser =
        "\xE5\xBC\xA0\xE4\xB8\x89\xE7\x9A\x84\xE8\xB4\xA6\xE6\x88\xB7\xE5\x90\x8D\xE7\xA7\xB0";
    const std::string shortUser = "\xE5\xBC\xA0\xE4\xB8\x89";
    struct Case {
        std::string issuer, name;
        bool elided;
    } const cases[] = {
        {"Bank", "demo", false},
        {"GitHub", "someone.with.a.long.name@example.org", true},
        {bank, longUser, true},
        {bank, shortUser, false},
        // Wider than the code line, within the label's own: two accounts of
        // one issuer that must not look the same.
        {"Amazon", "user1@ex.org", false},
        {"Amazon", "user2@ex.org", false},
    };
    std::map<QString, bool> wanted;
    for (const Case& c : cases) {
        KeyAccount("issuer=" + c.issuer + " name=" + c.name + " secret=" + kRfcHex);
        wanted[QString::fromStdString(c.issuer + "(" + c.name + ")")] = c.elided;
    }
    ShowTotp();
    const QImage shot = uitest::Grab(Page());
    int widestWhole = 0;
    const auto shownAccounts = ShownAccounts();
    for (const auto& [card, whole] : shownAccounts) {
        ASSERT_EQ(wanted.count(whole), 1u) << whole.toStdString();
        const QString shown = Page()->CardLabelText(card);
        if (wanted[whole]) {
            ASSERT_TRUE(shown.endsWith(uitest::kEllipsis)) << whole.toStdString();
            EXPECT_TRUE(whole.startsWith(shown.chopped(1))) << whole.toStdString();
        } else {
            EXPECT_EQ(shown, whole);
        }
        // The card's tooltip holds the whole label, cut or not.
        EXPECT_EQ(tw::GetDlgItem(Page(), CTOTPProcess::kIdCard1 + card - 1)->toolTip(), whole);
        // The label's grey lies below the mark (which ends 49 pixels down)
        // and ends clear of the card's rounded right edge.
        const QRect rect = Page()->CardRect(card);
        const QRect line(rect.left() + 60, rect.top() + 44, rect.width() - 60, 30);
        const QRect ink = uitest::InkBounds(shot, line, [](QRgb p) { return qGray(p) < 200; });
        ASSERT_FALSE(ink.isEmpty()) << whole.toStdString();
        EXPECT_GE(ink.top(), rect.top() + 50) << whole.toStdString();
        EXPECT_LT(ink.right(), rect.right() - 8) << whole.toStdString();
        if (!wanted[whole]) {
            // The cases shown whole include labels longer than the code line.
            widestWhole = std::max(widestWhole, ink.width());
        }
    }
    EXPECT_EQ(shownAccounts.size(), 6u);
    // Wider than the code line (from 62 pixels in to 4 before the mark at 175).
    EXPECT_GT(widestWhole, 175 - 4 - 62);
}

TEST_F(TotpFit, NoAccountsStandsInsideOneSlotAndCoversNoOutline) {
    PlugAndOpen();
    ShowTotp();
    ASSERT_EQ(Page()->EmptyText(), "No accounts");
    QWidget* label = tw::GetDlgItem(Page(), CTOTPProcess::kIdEmpty);
    ASSERT_NE(label, nullptr);
    const QImage with = uitest::Grab(Page());
    label->hide();
    const QImage without = uitest::Grab(Page());
    label->show();
    // The text lies inside one slot, clear of its outline.
    const QRect text =
        uitest::InkBounds(with, label->geometry(), [](QRgb p) { return qGray(p) < 200; });
    ASSERT_FALSE(text.isEmpty());
    int slotsHolding = 0;
    for (int card = 1; card <= CTOTPProcess::kCards; ++card) {
        const QRect slot = Page()->CardRect(card);
        if (slot.adjusted(2, 2, -2, -2).contains(text)) ++slotsHolding;
        EXPECT_FALSE(slot.intersects(text) && !slot.adjusted(2, 2, -2, -2).contains(text))
            << "card " << card;
        // Every slot's outline (its outermost two pixels) shows as without the text.
        const QRegion ring = QRegion(slot) - QRegion(slot.adjusted(2, 2, -2, -2));
        for (const QRect& part : ring)
            for (int y = part.top(); y <= part.bottom(); ++y)
                for (int x = part.left(); x <= part.right(); ++x)
                    ASSERT_EQ(with.pixel(x, y), without.pixel(x, y))
                        << "card " << card << " at " << x << "," << y;
    }
    EXPECT_EQ(slotsHolding, 1);
}

// The avatar's character is the issuer's first (the name's without an
// issuer) as the reader sees it: an emoji (a surrogate pair, with a skin
// tone, a sequence joined by ZWJ), a flag, a letter with its combining
// marks; never half of one, which would show as a replacement mark.
TEST_F(TotpFit, AnAvatarShowsTheFirstWholeCharacter) {
    PlugAndOpen();
    struct Case {
        std::string issuer, name;
        QString initial;
    } const cases[] = {
        {"\xF0\x9F\x98\x80Smile", "a", QString::fromUtf8("\xF0\x9F\x98\x80")},
        {"\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBDok", "b",
         QString::fromUtf8("\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD")},
        {"\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7\xE2\x80\x8D"
         "\xF0\x9F\x91\xA6"
         "Family",
         "c",
         QString::fromUtf8("\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91"
                           "\xA7\xE2\x80\x8D\xF0\x9F\x91\xA6")},
        {"\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA"
         "Bank",
         "d", QString::fromUtf8("\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA")},
        {"",
         "e\xCC\x81"
         "clair",
         QStringLiteral(u"E\u0301")},
        {"acme", "f", QStringLiteral("A")},
    };
    std::map<QString, QString> wanted;
    for (const Case& c : cases) {
        KeyAccount((c.issuer.empty() ? std::string() : "issuer=" + c.issuer + " ") +
                   "name=" + c.name + " secret=" + kRfcHex);
        wanted[QString::fromStdString(c.issuer + "(" + c.name + ")")] = c.initial;
    }
    ShowTotp();
    const auto shownAccounts = ShownAccounts();
    for (const auto& [card, label] : shownAccounts) {
        ASSERT_EQ(wanted.count(label), 1u) << label.toStdString();
        EXPECT_EQ(Page()->CardInitial(card), wanted[label]) << label.toStdString();
        EXPECT_FALSE(Page()->CardLabelText(card).contains(QChar::ReplacementCharacter))
            << label.toStdString();
    }
    EXPECT_EQ(shownAccounts.size(), 6u);
    EXPECT_FALSE(uitest::Grab(Page()).isNull());
}
