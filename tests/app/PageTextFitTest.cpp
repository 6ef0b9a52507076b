// The pages' texts that can be longer than their place: the product page's
// model name and serial number, the fingerprint page's names (and the edit
// that renames one in place), the passkey details' names. A long one ends in
// "…" (a relying party's domain has it in the middle, so that its end stays)
// and shows whole in a tooltip; a short one shows whole, without a tooltip.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QTest>
#include <cstring>
#include <memory>

#include "UiTestSupport.h"
#include "app/dialogs/CPasskeyDetail.h"
#include "app/monitor/ProcessGlobals.h"
#include "app/pages/FPProcess.h"
#include "app/pages/ProductInfo.h"
#include "ui/CButtonEx.h"
#include "ui/CMyListCtrl.h"
#include "ui/CXColorStatic.h"
#include "ui/ControlId.h"
#include "ui/ElidingLineEdit.h"

namespace {

// 中国银行 (Bank of China), 指纹 (fingerprint): three bytes a character.
const QString kCjkBank = QString::fromUtf8("\xE4\xB8\xAD\xE5\x9B\xBD\xE9\x93\xB6\xE8\xA1\x8C");
const QString kCjkPrint = QString::fromUtf8("\xE6\x8C\x87\xE7\xBA\xB9");

// `shown` is `whole` cut at its end and marked so.
void ExpectCut(const QString& shown, const QString& whole, const char* label) {
    ASSERT_TRUE(shown.endsWith(uitest::kEllipsis)) << label;
    EXPECT_TRUE(whole.startsWith(shown.chopped(1))) << label;
    EXPECT_LT(shown.size(), whole.size() + 1) << label;
}

class PageTextFit : public ::testing::Test {
  protected:
    void SetUp() override {
        host.reset(uitest::MakeHost(764, 539));
        std::memset(&g_blkDevInfo, 0, sizeof(g_blkDevInfo));
    }
    void TearDown() override { std::memset(&g_blkDevInfo, 0, sizeof(g_blkDevInfo)); }
    std::unique_ptr<QWidget> host;
};

}  // namespace

TEST_F(PageTextFit, TheProductPageCutsALongSerialOrModelNameAndShowsItWholeAsTooltip) {
    g_blkDevInfo.m_u4DevPathLen = 4;
    g_blkDevInfo.m_u4Appearance = 0x850C1000;  // "Varnel Slim Series\n FIDO2 Key"
    ProductInfo page(host.get());
    page.Create();
    page.setGeometry(190, 50, 570, 480);
    page.show();
    auto* serial = tw::GetDlgItem<CXColorStatic>(&page, ProductInfo::kIdSerial);
    auto* model = tw::GetDlgItem<CXColorStatic>(&page, ProductInfo::kIdModelName);
    auto* copy = tw::GetDlgItem<CButtonEx>(&page, ProductInfo::kIdCopy);
    ASSERT_TRUE(serial && model && copy);
    struct Case {
        const char* label;
        QByteArray serial;  // as the key reports it, at most 32 bytes
        bool elided;
    } const cases[] = {
        {"short", "DEMO-0001", false},
        {"32 characters", "0123456789ABCDEF0123456789ABCDEF", true},
        {"CJK", kCjkBank.repeated(2).toUtf8() + kCjkPrint.toUtf8(), true},
        {"short CJK", kCjkBank.toUtf8(), false},
    };
    for (const Case& c : cases) {
        ASSERT_LE(c.serial.size(), 32) << c.label;
        std::memset(g_blkDevInfo.m_szDevSn, 0, sizeof(g_blkDevInfo.m_szDevSn));
        std::memcpy(g_blkDevInfo.m_szDevSn, c.serial.constData(), c.serial.size());
        g_blkDevInfo.m_u4DevSnLen = static_cast<uint32_t>(c.serial.size());
        page.RefreshInfo();
        const QString whole = "SN: " + QString::fromUtf8(c.serial);
        if (c.elided) {
            ExpectCut(serial->ShownText(), whole, c.label);
            EXPECT_EQ(serial->toolTip(), whole) << c.label;
        } else {
            EXPECT_EQ(serial->ShownText(), whole) << c.label;
            EXPECT_TRUE(serial->toolTip().isEmpty()) << c.label;
        }
        // The number ends before the copy button and on its one line.
        const QImage shot = uitest::Grab(&page);
        const QRect ink = uitest::InkBounds(shot, serial->geometry(), uitest::NotWhite);
        ASSERT_FALSE(ink.isEmpty()) << c.label;
        EXPECT_LT(ink.right(), copy->x()) << c.label;
        EXPECT_LE(ink.height(), QFontMetrics(serial->CurrentFont()).height()) << c.label;
    }
    // The models' own names fit, the two-line one too.
    EXPECT_EQ(model->ShownText(), "Varnel Slim Series\n FIDO2 Key");
    EXPECT_TRUE(model->toolTip().isEmpty());
    for (const QString& name :
         {QStringLiteral("Varnel Wireless ").repeated(4), (kCjkBank + kCjkPrint).repeated(6)}) {
        model->SetWindowText(name);
        ExpectCut(model->ShownText(), name, "model");
        EXPECT_EQ(model->toolTip(), name);
    }
}

namespace {

void SetFingerprints(const std::vector<QByteArray>& names) {
    g_blkDevInfo.FpList.count = static_cast<uint32_t>(names.size());
    for (size_t i = 0; i < names.size(); ++i) {
        FpEntry& entry = g_blkDevInfo.FpList.entries[i];
        entry.templateId = static_cast<uint8_t>(i + 1);
        std::memset(entry.name, 0, sizeof(entry.name));
        std::memcpy(entry.name, names[i].constData(), names[i].size());
    }
}

}  // namespace

TEST_F(PageTextFit, FingerprintNamesLongerThanTheirColumnEndInAnEllipsis) {
    // Names of up to 32 bytes: wide letters are the long ones.
    const std::vector<QByteArray> names = {"Right thumb", QByteArray(32, 'W'), QByteArray(32, 'm'),
                                           kCjkPrint.repeated(5).toUtf8()};
    const bool elided[] = {false, true, true, false};
    g_blkDevInfo.m_u1Ctap21Bio = 1;
    SetFingerprints(names);
    FPProcess page(host.get());
    page.Create();
    page.setGeometry(190, 50, 570, 480);
    page.show();
    page.ShowListView();
    page.RefreshList();
    const QImage shot = uitest::Grab(&page);
    CMyListCtrl* list = page.List();
    for (int row = 0; row < static_cast<int>(names.size()); ++row) {
        const QString whole = QString::fromUtf8(names[row]);
        const std::string label = whole.toStdString();
        if (elided[row]) {
            ExpectCut(list->ShownText(row, 0), whole, label.c_str());
            EXPECT_EQ(list->ItemToolTip(row, 0), whole) << label;
        } else {
            EXPECT_EQ(list->ShownText(row, 0), whole) << label;
            EXPECT_TRUE(list->ItemToolTip(row, 0).isEmpty()) << label;
        }
        // The name's blue ends inside its column, before the mark's.
        const QRect cell = list->GetSubItemRect(row, 0);
        const QRect rowBand(list->mapTo(&page, cell.topLeft()),
                            QSize(list->width(), cell.height()));
        const QRect ink =
            uitest::InkBounds(shot, rowBand, [](QRgb p) { return qBlue(p) > qRed(p) + 60; });
        ASSERT_FALSE(ink.isEmpty()) << label;
        EXPECT_LT(ink.right(), list->mapTo(&page, cell.topRight()).x()) << label;
    }
}

// The rename edit over a row: the row's font, its text where the row's
// text was, and all of it inside the list.
TEST_F(PageTextFit, TheRenameEditShowsTheNameAsTheRowDidInsideTheList) {
    SetFingerprints({"Left", "Right index"});
    FPProcess page(host.get());
    page.Create();
    page.setGeometry(190, 50, 570, 480);
    page.show();
    page.ShowListView();
    page.RefreshList();
    CMyListCtrl* list = page.List();
    const auto blueText = [](QRgb p) { return qBlue(p) > qRed(p) + 60 && qGray(p) < 200; };
    for (int row : {1, 0}) {
        const QRect cell = list->GetSubItemRect(row, 0);
        const QRect band(list->mapTo(&page, cell.topLeft()), QSize(list->width(), cell.height()));
        const QRect rowGlyph = uitest::FirstGlyph(uitest::Grab(&page), band, blueText);
        QTest::mouseDClick(list, Qt::LeftButton, {}, page.NameRect(row).center());
        FpRenameEdit* edit = page.RenameEdit();
        ASSERT_TRUE(edit->isVisible()) << row;
        edit->deselect();  // the name in the edit's own colours, the caret behind it
        const QRect editGlyph = uitest::FirstGlyph(uitest::Grab(&page), band, blueText);
        EXPECT_EQ(edit->font(), CMyListCtrl::NameFont()) << row;
        EXPECT_TRUE(list->rect().contains(edit->geometry())) << row;
        ASSERT_FALSE(rowGlyph.isEmpty()) << row;
        EXPECT_EQ(editGlyph, rowGlyph) << row;
        edit->clear();
        edit->hide();
    }
}

// The notice view's title is bold 16-point Tahoma, its notice regular
// 9-point: the static takes the weight from its bold flag, so the page sets it.
TEST_F(PageTextFit, TheFingerprintTitleIsBoldAndTheNoticeRegular) {
    g_blkDevInfo.m_u1Ctap21Bio = 1;
    FPProcess page(host.get());
    page.Create();
    page.setGeometry(190, 50, 570, 480);
    page.show();
    page.ShowNoticeView();
    auto* title = tw::GetDlgItem<CXColorStatic>(&page, FPProcess::kIdTitle);
    auto* notice = tw::GetDlgItem<CXColorStatic>(&page, FPProcess::kIdNotice);
    ASSERT_TRUE(title && notice);
    EXPECT_EQ(title->GetWindowText(), "Manage Fingerprint");
    EXPECT_EQ(title->CurrentFont().weight(), QFont::Bold);
    EXPECT_EQ(title->CurrentFont().pixelSize(), 21);
    EXPECT_EQ(notice->CurrentFont().weight(), QFont::Normal);
    EXPECT_EQ(notice->CurrentFont().pixelSize(), 12);
    // Drawn bold: its strokes are wider than the same text drawn regular.
    const auto inkOf = [&] {
        const QImage shot = uitest::Grab(title);
        int dark = 0;
        for (int y = 0; y < shot.height(); ++y)
            for (int x = 0; x < shot.width(); ++x) dark += qGray(shot.pixel(x, y)) < 200;
        return dark;
    };
    const int bold = inkOf();
    title->SetBold(0);
    title->SetFont(title->CurrentFont());
    EXPECT_GT(bold, inkOf() * 5 / 4);
}

// A relying party longer than its box is cut in the middle: its beginning,
// "…", and the end of the domain, which names the site. The box keeps the
// whole text, which the tooltip shows. The user's names still end in "…".
TEST_F(PageTextFit, APasskeysLongRelyingPartyKeepsTheEndOfItsDomainInView) {
    const QByteArray longDomain = QByteArray(241, 'a') + ".example.com";
    ASSERT_EQ(longDomain.size(), 253);
    const QByteArray longUser = "carol.with.a.long.name@a-rather-long-domain-name.example.org";
    struct Case {
        const char* label;
        QByteArray rp, user;
        bool rpCut, userCut;
        QString domainEnd;  // what must stay in view of a cut one
    } const cases[] = {
        {"253-character domain", longDomain, "alice", true, false, ".example.com"},
        {"long subdomain", "accounts.a-rather-long-domain-name.example.org", longUser, true, true,
         "name.example.org"},
        {"short", "example.com", "bob", false, false, QString()},
    };
    for (const Case& c : cases) {
        auto record = std::make_unique<CredentialRecord>();
        std::memset(record.get(), 0, sizeof(CredentialRecord));
        std::memcpy(record->rpId, c.rp.constData(), c.rp.size());
        record->rpIdLen = static_cast<uint32_t>(c.rp.size());
        std::memcpy(record->userName, c.user.constData(), c.user.size());
        record->userNameLen = static_cast<uint32_t>(c.user.size());
        CPasskeyDetail detail(host.get());
        detail.SetCredential(*record);
        uitest::RunModal(detail, [&] {
            auto* rp = tw::GetDlgItem<ElidingLineEdit>(&detail, CPasskeyDetail::kIdRp);
            auto* user = tw::GetDlgItem<ElidingLineEdit>(&detail, CPasskeyDetail::kIdUserName);
            ASSERT_NE(rp, nullptr);
            ASSERT_NE(user, nullptr);
            const QString wholeRp = QString::fromUtf8(c.rp);
            EXPECT_EQ(rp->text(), wholeRp) << c.label;
            EXPECT_EQ(rp->IsTextElided(), c.rpCut) << c.label;
            const QString shown = rp->ShownText();
            if (c.rpCut) {
                const qsizetype mark = shown.indexOf(uitest::kEllipsis);
                ASSERT_GT(mark, 0) << c.label;
                const QString head = shown.left(mark);
                const QString tail = shown.mid(mark + 1);
                EXPECT_TRUE(wholeRp.startsWith(head)) << c.label;
                // The end of the domain is in view.
                EXPECT_TRUE(tail.endsWith(c.domainEnd)) << c.label;
                EXPECT_TRUE(wholeRp.endsWith(tail)) << c.label;
                EXPECT_EQ(rp->toolTip(), wholeRp) << c.label;
            } else {
                EXPECT_EQ(shown, wholeRp) << c.label;
                EXPECT_TRUE(rp->toolTip().isEmpty()) << c.label;
            }
            EXPECT_EQ(user->IsTextElided(), c.userCut) << c.label;
            if (c.userCut) ExpectCut(user->ShownText(), QString::fromUtf8(c.user), c.label);
            QTest::mouseClick(tw::GetDlgItem<CButtonEx>(&detail, CPasskeyDetail::kIdOk),
                              Qt::LeftButton);
        });
    }
}
