// How the small dialogs fit together as the user sees them, measured in
// their pictures: options inside the window's edge, the PIN rules link on
// the line of the refusal it finishes, labels on the middle of their
// controls, check labels at one x, message titles clear of the top edge, the
// passkey details whole and off the dialog's side.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTest>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "UiTestSupport.h"
#include "app/dialogs/CAddAcount.h"
#include "app/dialogs/CCommonMsg.h"
#include "app/dialogs/CFPAddAlias.h"
#include "app/dialogs/CPasskeyDetail.h"
#include "app/dialogs/CPostMsg.h"
#include "app/dialogs/CSystemTips.h"
#include "app/dialogs/CVerifyOpion.h"
#include "app/dialogs/FIDOSetPin.h"
#include "app/dialogs/OTPConfigure.h"
#include "app/monitor/ProcessGlobals.h"
#include "ui/CButtonEx.h"
#include "ui/CHyperlinkStatic.h"
#include "ui/CXColorStatic.h"
#include "ui/ControlId.h"
#include "ui/UiColor.h"

namespace {

bool Red(QRgb p) {
    return qRed(p) > 180 && qGreen(p) < 100 && qBlue(p) < 100;
}
bool Blue(QRgb p) {
    return qBlue(p) > 180 && qRed(p) < 100 && qGreen(p) < 100;
}
bool Dark(QRgb p) {
    return qGray(p) < 190;
}

double MiddleY(const QRect& r) {
    return (r.top() + r.bottom()) / 2.0;
}

template <typename T>
T* Item(QWidget* dialog, int id) {
    T* control = tw::GetDlgItem<T>(dialog, id);
    EXPECT_NE(control, nullptr) << "control " << id;
    return control;
}

class LayoutFit : public ::testing::Test {
  protected:
    void SetUp() override { host.reset(uitest::MakeHost(764, 539)); }
    void TearDown() override {
        g_u4MinPinLen = 4;
        g_u4ComplexPinStatus = 0;
    }
    std::unique_ptr<QWidget> host;
};

}  // namespace

// The two options span the dialog inside its 1-pixel edge, which shows
// whole beside them, hovered or not.
TEST_F(LayoutFit, TheVerificationOptionsStayInsideTheEdge) {
    CVerifyOpion dialog(host.get());
    uitest::RunModal(dialog, [&] {
        const QRect inside = dialog.rect().adjusted(1, 1, -1, -1);
        for (int id : {CVerifyOpion::kIdPinOption, CVerifyOpion::kIdFingerprintOption}) {
            auto* option = Item<CButtonEx>(&dialog, id);
            EXPECT_TRUE(inside.contains(option->geometry())) << id;
            for (const bool hovered : {false, true}) {
                if (hovered) uitest::HoverAt(option, option->rect().center());
                const QImage shot = uitest::Grab(&dialog);
                const QRect band = option->geometry();
                for (int y = band.top(); y <= band.bottom(); ++y) {
                    ASSERT_EQ(uitest::PixelAt(shot, 0, y), tw::kFrameColor) << id << " y " << y;
                    ASSERT_EQ(uitest::PixelAt(shot, dialog.width() - 1, y), tw::kFrameColor)
                        << id << " y " << y;
                }
            }
        }
        dialog.EndDialog(IDCANCEL);
    });
}

// "Too simple" ends with "Please enter a PIN meeting" and the link goes on
// from there: on that line, after its last word, on its baseline, in its
// font, and over none of its letters.
TEST_F(LayoutFit, ThePinRulesLinkFinishesTheRefusalsLastLine) {
    g_u4MinPinLen = 4;
    g_u4ComplexPinStatus = 6;
    FIDOSetPin setPin(host.get());
    FIDOChangePin changePin(host.get());
    struct Case {
        const char* label;
        PinDialogBase* dialog;
        int confirm;
    } const cases[] = {{"Set PIN", &setPin, FIDOSetPin::kIdSetPin},
                       {"Change PIN", &changePin, FIDOChangePin::kIdChange}};
    for (const Case& c : cases) {
        PinDialogBase& dialog = *c.dialog;
        uitest::RunModal(
            &dialog, [&] { return dialog.DoModal(); },
            [&] {
                Item<QLineEdit>(&dialog, PinDialogBase::kIdNewEdit)->setText("abcdefgh");
                Item<QLineEdit>(&dialog, PinDialogBase::kIdConfirmEdit)->setText("abcdefgh");
                Item<CButtonEx>(&dialog, c.confirm)->click();
                ASSERT_TRUE(dialog.IsRulesLinkShown()) << c.label;
                auto* link = Item<CHyperlinkStatic>(&dialog, PinDialogBase::kIdRulesLink);
                auto* message = Item<QLabel>(&dialog, PinDialogBase::kIdMessage);
                EXPECT_EQ(link->font().family(), message->font().family()) << c.label;
                EXPECT_EQ(link->font().pixelSize(), message->font().pixelSize()) << c.label;

                const QImage shot = uitest::Grab(&dialog);
                const QRect linkInk = uitest::InkBounds(shot, link->geometry(), Blue);
                ASSERT_FALSE(linkInk.isEmpty()) << c.label;
                EXPECT_TRUE(uitest::InkBounds(shot, linkInk.adjusted(-1, -1, 1, 1), Red).isEmpty())
                    << c.label;
                // The message's lines: runs of rows with red in them; the link
                // stands on one of them, after its letters.
                std::vector<QRect> lines;
                for (int y = 0; y < shot.height(); ++y) {
                    const QRect row = uitest::InkBounds(shot, QRect(0, y, shot.width(), 1), Red);
                    if (row.isEmpty()) continue;
                    if (!lines.empty() && lines.back().bottom() == y - 1)
                        lines.back() |= row;
                    else
                        lines.push_back(row);
                }
                // (A descender may stand apart below its line.)
                QRect last;
                for (const QRect& line : lines)
                    if (line.top() <= linkInk.bottom() && line.bottom() >= linkInk.top() &&
                        line.height() > last.height())
                        last = line;
                ASSERT_FALSE(last.isEmpty()) << c.label << ": no line beside the link";
                EXPECT_LT(last.right(), linkInk.left() - 1) << c.label;
                EXPECT_LE(std::abs(last.top() - linkInk.top()), 1)
                    << c.label << ": line at " << last.top() << ", link at " << linkInk.top();
                // Nothing of the message below the link's line.
                const QRect below(0, linkInk.bottom() + 4, dialog.width(), 60);
                EXPECT_TRUE(uitest::InkBounds(shot, below, Red).isEmpty()) << c.label;
                dialog.EndDialog(IDCANCEL);
            });
    }
}

// Each label's letters stand on the middle of the control it names: the name
// dialog's edit, the HOTP options' pictures, the add-account hex check.
TEST_F(LayoutFit, LabelsSitOnTheMiddleOfTheirControls) {
    struct Pair {
        const char* label;
        int labelId, controlId;
        bool controlInk;  // the control's middle is that of its ink
    };
    const auto check = [](QDialog& dialog, const Pair& p) {
        const QImage shot = uitest::Grab(&dialog);
        QWidget* label = Item<QWidget>(&dialog, p.labelId);
        QWidget* control = Item<QWidget>(&dialog, p.controlId);
        const QRect glyph = uitest::FirstGlyph(shot, label->geometry(), Dark);
        ASSERT_FALSE(glyph.isEmpty()) << p.label;
        const QRect target = p.controlInk
                                 ? uitest::InkBounds(shot, control->geometry(), uitest::NotWhite)
                                 : control->geometry();
        ASSERT_FALSE(target.isEmpty()) << p.label;
        EXPECT_LE(std::abs(MiddleY(glyph) - MiddleY(target)), 1.5)
            << p.label << ": letters " << MiddleY(glyph) << ", control " << MiddleY(target);
    };
    {
        CFPAddAlias alias(0, host.get());
        uitest::RunModal(alias, [&] {
            check(alias, {"Display Name", CFPAddAlias::kIdLabel, CFPAddAlias::kIdName, false});
            alias.EndDialog(IDCANCEL);
        });
    }
    {
        OTPConfigure configure(host.get());
        uitest::RunModal(configure, [&] {
            for (const Pair& p :
                 {Pair{"6 Digits", OTPConfigure::kIdSixLabel, OTPConfigure::kIdSixDigits, true},
                  Pair{"8 Digits", OTPConfigure::kIdEightLabel, OTPConfigure::kIdEightDigits, true},
                  Pair{"Auto Enter", OTPConfigure::kIdAutoEnterLabel, OTPConfigure::kIdAutoEnter,
                       true},
                  Pair{"Hex for Duo", OTPConfigure::kIdFormatLabel, OTPConfigure::kIdHex, true}})
                check(configure, p);
            configure.EndDialog(IDCANCEL);
        });
    }
    {
        CAddAcount add(host.get());
        uitest::RunModal(add, [&] {
            check(add, {"Hex for Duo", CAddAcount::kIdFormatLabel, CAddAcount::kIdHexFormat, true});
            add.EndDialog(IDCANCEL);
        });
    }
}

// "Hex for Duo" and "Require button" label two checks one above the other:
// their letters start at one x.
TEST_F(LayoutFit, TheAddAccountCheckLabelsStartAtOneX) {
    CAddAcount add(host.get());
    uitest::RunModal(add, [&] {
        const QImage shot = uitest::Grab(&add);
        const auto textRightOf = [&](int checkId) {
            const QRect check = Item<QCheckBox>(&add, checkId)->geometry();
            const QRect band(check.right() + 3, check.top() - 3, 200, check.height() + 3);
            return uitest::InkBounds(shot, band, Dark);
        };
        const QRect hex = textRightOf(CAddAcount::kIdHexFormat);
        const QRect button = textRightOf(CAddAcount::kIdButtonRequired);
        ASSERT_FALSE(hex.isEmpty());
        ASSERT_FALSE(button.isEmpty());
        EXPECT_LE(std::abs(hex.left() - button.left()), 1)
            << "Hex for Duo at " << hex.left() << ", Require button at " << button.left();
        add.EndDialog(IDCANCEL);
    });
}

// The titles of the messages keep one margin from the top edge.
TEST_F(LayoutFit, MessageTitlesKeepTheirTopMargin) {
    CCommonMsg message(host.get());
    message.SetTitle("Set PIN");
    message.SetText("The PIN was set.");
    CPostMsg question(host.get());
    question.SetTitle("Set PIN");
    CSystemTips tips(host.get());
    const auto titleInk = [](CSkinDialog& dialog) {
        QRect ink;
        uitest::RunModal(dialog, [&] {
            ink = uitest::InkBounds(uitest::Grab(&dialog), QRect(2, 1, 120, 40), Dark);
            dialog.EndDialog(IDOK);
        });
        return ink;
    };
    const QRect tops[] = {titleInk(message), titleInk(question), titleInk(tips)};
    for (const QRect& top : tops) ASSERT_FALSE(top.isEmpty());
    EXPECT_GE(tops[0].top(), 8);
    for (const QRect& top : tops)
        EXPECT_LE(std::abs(top.top() - tops[1].top()), 1)
            << "title at " << top.top() << ", the question's at " << tops[1].top();
}

namespace {

CredentialRecord Credential(uint32_t userIdLen, uint32_t credIdLen) {
    CredentialRecord r{};
    const char rp[] = "login.example.com";
    std::memcpy(r.rpId, rp, sizeof(rp) - 1);
    r.rpIdLen = sizeof(rp) - 1;
    std::memcpy(r.userName, "alice", 5);
    r.userNameLen = 5;
    for (uint32_t i = 0; i < userIdLen; ++i) r.userId[i] = static_cast<uint8_t>(i * 7 + 1);
    r.userIdLen = userIdLen;
    for (uint32_t i = 0; i < credIdLen; ++i) r.credId[i] = static_cast<uint8_t>(i * 13 + 5);
    r.credIdLen = credIdLen;
    return r;
}

}  // namespace

// The user id and the credential id show their whole hexadecimal, wrapped,
// with no scroll bar and no line cut by the box's end; only an id longer than
// the box's most lines scrolls, by whole lines. The labels keep the title's
// margin from the dialog's side and stand beside their boxes' first lines.
TEST_F(LayoutFit, PasskeyDetailsShowTheWholeIdsBesideLabelsOffTheSide) {
    struct Case {
        const char* label;
        uint32_t userIdLen, credIdLen;
        bool scrolls;  // the credential id
    } const cases[] = {
        {"short ids", 8, 16, false},
        {"64-byte ids", 64, 64, false},
        {"128-byte credential id", 64, 128, false},
        {"longest credential id", 64, 255, true},
    };
    for (const Case& c : cases) {
        CPasskeyDetail detail(host.get());
        detail.SetCredential(Credential(c.userIdLen, c.credIdLen));
        uitest::RunModal(detail, [&] {
            const QImage shot = uitest::Grab(&detail);
            const QRect title = Item<QWidget>(&detail, CPasskeyDetail::kIdTitle)->geometry();
            for (int id : {CPasskeyDetail::kIdUserId, CPasskeyDetail::kIdCredId}) {
                auto* box = Item<QPlainTextEdit>(&detail, id);
                const bool scrolls = id == CPasskeyDetail::kIdCredId && c.scrolls;
                const qreal spacing = QFontMetricsF(box->font()).lineSpacing();
                const qreal margin = box->document()->documentMargin();
                const qreal inner = box->viewport()->height() - 2 * margin;
                // Whole lines: less than a fifth of a line over.
                EXPECT_LT(inner / spacing - std::floor(inner / spacing), 0.2)
                    << c.label << " box " << id;
                EXPECT_EQ(box->verticalScrollBar()->isVisible(), scrolls) << c.label << " " << id;
                if (!scrolls) {
                    EXPECT_EQ(box->verticalScrollBar()->maximum(), 0) << c.label << " " << id;
                    EXPECT_GE(inner, box->document()->lineCount() * spacing) << c.label;
                }
                EXPECT_TRUE(detail.rect().contains(box->geometry())) << c.label;
            }
            const int labels[] = {CPasskeyDetail::kIdRpLabel, CPasskeyDetail::kIdDisplayNameLabel,
                                  CPasskeyDetail::kIdUserNameLabel, CPasskeyDetail::kIdUserIdLabel,
                                  CPasskeyDetail::kIdCredIdLabel};
            const int boxes[] = {CPasskeyDetail::kIdRp, CPasskeyDetail::kIdDisplayName,
                                 CPasskeyDetail::kIdUserName, CPasskeyDetail::kIdUserId,
                                 CPasskeyDetail::kIdCredId};
            for (int i = 0; i < 5; ++i) {
                auto* label = Item<QLabel>(&detail, labels[i]);
                EXPECT_EQ(label->x(), title.x()) << c.label << " " << labels[i];
                const QRect ink = uitest::InkBounds(shot, label->geometry(), Dark);
                ASSERT_FALSE(ink.isEmpty()) << labels[i];
                EXPECT_GE(ink.left(), title.x()) << c.label << " " << labels[i];
                EXPECT_LT(ink.right(), Item<QWidget>(&detail, boxes[i])->x()) << labels[i];
                // Beside the first line of its box.
                const QRect box = Item<QWidget>(&detail, boxes[i])->geometry();
                EXPECT_GE(ink.top(), box.top()) << c.label << " " << labels[i];
                EXPECT_LT(ink.bottom(), box.top() + 30) << c.label << " " << labels[i];
            }
            const QRect ok = Item<QWidget>(&detail, CPasskeyDetail::kIdOk)->geometry();
            EXPECT_GT(ok.top(),
                      Item<QWidget>(&detail, CPasskeyDetail::kIdCredId)->geometry().bottom());
            EXPECT_TRUE(detail.rect().contains(ok)) << c.label;
            detail.EndDialog(IDOK);
        });
    }
}
