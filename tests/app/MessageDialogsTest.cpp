// The message dialogs: what they show and where, how they end, and what
// they tell the observer.
#include <gtest/gtest.h>

#include <QFontInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QStyle>
#include <QTest>
#include <cstring>
#include <functional>
#include <vector>

#include "UiTestSupport.h"
#include "app/common/MessageObserver.h"
#include "app/common/OpenDialogs.h"
#include "app/common/PageMessages.h"
#include "app/dialogs/CAboutDlg.h"
#include "app/dialogs/CAddAcount.h"
#include "app/dialogs/CCommonMsg.h"
#include "app/dialogs/CPostMsg.h"
#include "app/dialogs/CSystemTips.h"
#include "app/dialogs/OTPConfigure.h"
#include "app/dialogs/SeedEdit.h"
#include "app/monitor/ProcessGlobals.h"
#include "app/pages/OtpAccountCache.h"
#include "ui/BitmapSource.h"
#include "ui/CButtonEx.h"
#include "ui/CXColorStatic.h"
#include "ui/ControlId.h"

namespace {

// The main window stand-in: 764 x 539 at (10, 20), inside the screen; pages
// sit inside it.
struct MainWindow {
    QWidget* window;
    QWidget* page;
    // The page at (230, 70), 500 x 450 ends at x 730 and y 520, inside the 764 x 539 window. The
    // tests pass the page as a dialog's parent and still expect the dialog centred on the window,
    // not on the page. Settle() runs after the show so that later frameGeometry() reads see the
    // applied positions.
    MainWindow() {
        window = uitest::MakeHost(764, 539);
        window->move(10, 20);
        page = new QWidget(window);
        page->setGeometry(230, 70, 500, 450);
        page->show();
        uitest::Settle();
    }
    ~MainWindow() { delete window; }
};

// A window of `size` centred on `reference`.
QRect CentredOn(const QRect& reference, QSize size) {
    // QRect::moveCenter keeps the size and aligns centre() with centre(). For example, a reference
    // of QRect(300, 220, 200, 200) has its centre at (399, 319). A 413 x 216 window then lands at
    // (193, 212), because its centre sits 206 right and 107 down from its top-left corner.
    QRect placed(QPoint(), size);
    placed.moveCenter(reference.center());
    return placed;
}

// Whether `bitmap` shows unscaled at `at` in the dialog's picture.
bool ShowsBitmap(const QImage& shot, QPoint at, UINT id) {
    const QImage bitmap = tw::LoadBitmapResource(id).convertToFormat(QImage::Format_RGB32);
    if (bitmap.isNull()) return false;
    for (int y = 0; y < bitmap.height(); y += 2)
        for (int x = 0; x < bitmap.width(); x += 2)
            if (shot.pixel(at.x() + x, at.y() + y) != bitmap.pixel(x, y)) return false;
    return true;
}

template <typename T>
T* Control(QWidget* dialog, int id) {
    // EXPECT rather than ASSERT, because an ASSERT cannot stand in a function that returns a
    // value. The failure names the control id, and the pointer is returned as found.
    T* control = tw::GetDlgItem<T>(dialog, id);
    EXPECT_NE(control, nullptr) << "control " << id;
    return control;
}

void Click(QWidget* button) {
    // (20, 15) lies inside the 95 x 35 buttons the tests measure.
    QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(20, 15));
}

// Sends Return, keypad Enter and Escape, in that order, to whatever has focus, or to the dialog if
// nothing does. The Settle() afterwards lets any close those keys cause take effect before the
// caller checks isVisible().
void PressKeys(QWidget* dialog) {
    for (Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Escape}) {
        QWidget* focus = QApplication::focusWidget();
        QTest::keyClick(focus ? focus : dialog, key);
    }
    uitest::Settle();
}

// Runs a message dialog through `actions`, keeping what it told the observer
// (exactly once).
template <typename Dialog>
int RunReporting(Dialog& dialog, tw::MessageReport& report, const std::function<void()>& actions) {
    // The observer callback returns 0, so the dialog's result comes from what `actions` does to
    // it. A test whose observer returns IDOK instead gets that value straight back from DoModal.
    int reports = 0;
    tw::ScopedMessageObserver observer([&](QDialog&, const tw::MessageReport& r) {
        report = r;
        ++reports;
        return 0;
    });
    const int result = uitest::RunModal(dialog, actions);
    // Checked after the modal run: one report per dialog, however many keys or clicks it received.
    EXPECT_EQ(reports, 1);
    return result;
}

}  // namespace

// Layout 1 shows bitmap 219 at (25, 35), layout 0 shows bitmap 220 at (10, 30). Both are 413 x
// 216, centred on the main window, not on the page that parents them. Only the button ends the
// dialog, with IDOK.
TEST(CCommonMsg, ShowsTitleTextAndTheLayoutPictureAtItsPlace) {
    MainWindow main;
    struct Case {
        int errorLayout;
        QPoint picture;
        UINT bitmap;
    };
    for (const Case& c : {Case{1, {25, 35}, 219}, Case{0, {10, 30}, 220}}) {
        CCommonMsg message(main.page);
        message.SetTitle("Error");
        message.SetText("Set PIN failed: Mis-match Pins");
        message.SetErrorLayout(c.errorLayout);
        tw::MessageReport report;
        const int result = RunReporting(message, report, [&] {
            EXPECT_EQ(message.frameGeometry(),
                      CentredOn(main.window->frameGeometry(), QSize(413, 216)));
            auto* button = Control<CButtonEx>(&message, CCommonMsg::kIdButton);
            EXPECT_EQ(button->geometry(), QRect(245, 150, 95, 35));
            EXPECT_EQ(button->text(), "OK");
            EXPECT_EQ(Control<CXColorStatic>(&message, CCommonMsg::kIdText)->geometry(),
                      QRect(80, 35, 300, 100));
            const QImage shot = uitest::Grab(&message);
            EXPECT_TRUE(ShowsBitmap(shot, c.picture, c.bitmap)) << c.errorLayout;
            EXPECT_EQ(uitest::PixelAt(shot, 200, 200), RGB(255, 255, 255));
            PressKeys(&message);
            EXPECT_TRUE(message.isVisible());  // Enter and Escape leave it open
            Click(button);
        });
        EXPECT_EQ(result, IDOK);
        EXPECT_EQ(report.dialog, "CCommonMsg");
        EXPECT_EQ(report.title, "Error");
        EXPECT_EQ(report.text, "Set PIN failed: Mis-match Pins");
        EXPECT_EQ(report.buttons, QStringList{"OK"});
    }
}

// SetParentRect's four numbers are compared as left, top, right, bottom: (300, 220, 500, 420) is
// the 200 x 200 rectangle the dialog centres on, instead of the main window.
TEST(CCommonMsg, GivenRectanglePlacesItAndTheObserverCanAnswer) {
    MainWindow main;
    CCommonMsg message(main.page);
    message.SetTitle("Tips");
    message.SetParentRect(300, 220, 500, 420);
    QRect placed;
    tw::ScopedMessageObserver observer([&](QDialog& dialog, const tw::MessageReport&) {
        placed = dialog.frameGeometry();
        return IDOK;
    });
    // No actions run here: the observer's IDOK is what DoModal returns.
    EXPECT_EQ(message.DoModal(), IDOK);
    EXPECT_EQ(placed, CentredOn(QRect(300, 220, 200, 200), QSize(413, 216)));
}

// ShowCommonMsg keeps the running dialog in `open` so the page can reach it. Closing it through
// that pointer ends the dialog with IDCANCEL.
TEST(CCommonMsg, ShowCommonMsgRecordsTheOpenDialogForItsPage) {
    MainWindow main;
    QPointer<QDialog> open;
    QString seenTitle;
    bool pointedAtIt = false;
    tw::ScopedMessageObserver observer([&](QDialog& dialog, const tw::MessageReport& report) {
        seenTitle = report.title;
        // Compared inside the observer, while the dialog is alive and `open` still points at it.
        pointedAtIt = open == &dialog;
        open->close();  // what a page does when the key goes away
        return 0;
    });
    const int result = ShowCommonMsg(main.page, "Tips", "Copied", 0, &open);
    EXPECT_EQ(result, IDCANCEL);
    EXPECT_TRUE(pointedAtIt);
    EXPECT_EQ(seenTitle, "Tips");
    // A QPointer becomes null once its object is destroyed, so the dialog no longer exists after
    // ShowCommonMsg returns.
    EXPECT_TRUE(open.isNull());
}

// Without setters a CPostMsg is 380 x 202, titled "Warning", with icon 219 and a grey title. Its
// buttons read OK and Cancel. The first button gives IDOK, the second IDCANCEL, and the keys close
// nothing.
TEST(CPostMsg, DefaultsAndTheTwoAnswers) {
    MainWindow main;
    struct Case {
        int button;  // CPostMsg::kIdFirst or kIdSecond
        int result;
    };
    for (const Case& c : {Case{CPostMsg::kIdFirst, IDOK}, Case{CPostMsg::kIdSecond, IDCANCEL}}) {
        CPostMsg question(main.page);
        tw::MessageReport report;
        const int result = RunReporting(question, report, [&] {
            EXPECT_EQ(question.frameGeometry(),
                      CentredOn(main.window->frameGeometry(), QSize(380, 202)));
            const QImage shot = uitest::Grab(&question);
            EXPECT_TRUE(ShowsBitmap(shot, {20, 60}, 219));
            auto* title = Control<CXColorStatic>(&question, CPostMsg::kIdTitle);
            EXPECT_EQ(title->TextColor(), RGB(100, 100, 100));
            EXPECT_EQ(Control<CXColorStatic>(&question, CPostMsg::kIdText)->geometry(),
                      QRect(70, 50, 300, 100));
            auto* first = Control<CButtonEx>(&question, CPostMsg::kIdFirst);
            auto* second = Control<CButtonEx>(&question, CPostMsg::kIdSecond);
            EXPECT_EQ(first->geometry(), QRect(140, 140, 95, 35));
            EXPECT_EQ(second->geometry(), QRect(250, 140, 95, 35));
            EXPECT_EQ(second->ColorStyle(), 4);
            PressKeys(&question);
            EXPECT_TRUE(question.isVisible());
            Click(Control<CButtonEx>(&question, c.button));
        });
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(report.title, "Warning");
        EXPECT_EQ(report.buttons, (QStringList{"OK", "Cancel"}));
    }
}

// Of SetText's three strings only the first is reported. With the icon off, the text moves from x
// 70 (width 300) to x 20 (width 350), keeping its right edge at 370, and the title turns blue. The
// checks run in the observer, while the dialog is up.
TEST(CPostMsg, ShowsOnlyTheFirstLineAndWithoutIconMovesTheTextAndTurnsTheTitleBlue) {
    MainWindow main;
    CPostMsg question(main.page);
    question.SetTitle("Delete config");
    question.SetText("Warning!\nDelete the secret key of OATH HOTP?", "second", "third");
    question.SetButtons("Yes", "No");
    question.SetShowIcon(0);
    tw::MessageReport report;
    tw::ScopedMessageObserver observer([&](QDialog& dialog, const tw::MessageReport& r) {
        report = r;
        EXPECT_EQ(Control<CXColorStatic>(&dialog, CPostMsg::kIdTitle)->TextColor(),
                  RGB(0, 162, 233));
        EXPECT_EQ(Control<CXColorStatic>(&dialog, CPostMsg::kIdText)->geometry(),
                  QRect(20, 50, 350, 100));
        EXPECT_FALSE(ShowsBitmap(uitest::Grab(&dialog), {20, 60}, 219));
        return IDCANCEL;
    });
    EXPECT_EQ(question.DoModal(), IDCANCEL);
    EXPECT_EQ(report.text, "Warning!\nDelete the secret key of OATH HOTP?");
    EXPECT_EQ(report.buttons, (QStringList{"Yes", "No"}));
}

// Unlike the other messages, Return closes this one with IDOK and Escape with IDCANCEL. It is
// centred on the main window, which is also its parent here.
TEST(CSystemTips, TellsWhatGivesAccessToTheKeyAndClosesWithEnterOrEscape) {
    MainWindow main;
    struct Case {
        Qt::Key key;
        int result;
    };
    for (const Case& c : {Case{Qt::Key_Return, IDOK}, Case{Qt::Key_Escape, IDCANCEL}}) {
        CSystemTips tips(main.window);
        tw::MessageReport report;
        const int result = RunReporting(tips, report, [&] {
            // Centred on the main window.
            EXPECT_EQ(tips.frameGeometry().center(), main.window->frameGeometry().center());
            const QImage shot = uitest::Grab(&tips);
            auto* frame = Control<CXColorStatic>(&tips, CSystemTips::kIdPictureFrame);
            // The steps picture fitted to the frame: 932 -> 324 wide.
            const QImage steps = tw::LoadBitmapResource(271);
            const QPoint middle = frame->geometry().center();
            const QColor expected = steps.pixelColor(steps.width() / 2, steps.height() / 2);
            const QColor seen = shot.pixelColor(middle);
            // The middle pixel of the scaled picture is compared with a tolerance of 40, because
            // scaling blends neighbouring pixels.
            EXPECT_NEAR(seen.red(), expected.red(), 40);
            EXPECT_NEAR(seen.blue(), expected.blue(), 40);
            EXPECT_EQ(uitest::PixelAt(shot, frame->geometry().left(), middle.y()),
                      RGB(0, 0, 0));  // the black frame
            QWidget* focus = QApplication::focusWidget();
            QTest::keyClick(focus ? focus : static_cast<QWidget*>(&tips), c.key);
        });
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(report.dialog, "CSystemTips");
        EXPECT_EQ(report.title, "Warning");
        EXPECT_TRUE(report.text.startsWith(QStringLiteral(u"FIDO Function Limited \u2013 ")));
        EXPECT_TRUE(report.text.contains("OTP functions remain available."));
        EXPECT_TRUE(report.text.contains("hidraw"));
        EXPECT_TRUE(report.detail.contains("udev rule of README.md (\"Using a real key\")"));
        EXPECT_EQ(report.buttons, QStringList{"OK"});
    }
}

// Messages come up over the middle of the main window, whoever raised them: a
// page, or a dialog the page opened (which stands elsewhere), and the
// question as the notice too.
TEST(MessagePlacement, EveryMessageIsCentredOnTheMainWindowWhoeverRaisedIt) {
    MainWindow main;
    const QRect window = main.window->frameGeometry();
    struct Seen {
        QString text;
        QRect where;
    };
    std::vector<Seen> seen;
    // The overwrite question is refused, so that nothing goes to a key.
    tw::ScopedMessageObserver observer([&](QDialog& dialog, const tw::MessageReport& report) {
        seen.push_back({report.text, dialog.frameGeometry()});
        return report.dialog == "CPostMsg" ? IDCANCEL : IDOK;
    });
    OpenDialogs open;
    ShowPageMessage(main.page, open, "Error", "raised by a page", 1);
    AskPageQuestion(main.page, open, "Warning", "asked by a page");
    {
        CAddAcount add(main.page);
        uitest::RunModal(add, [&] {
            // Moved well off the middle, so a message centred on its own parent would land
            // elsewhere and fail.
            add.move(window.right() - 100, window.top() + 100);  // well off the middle
            tw::GetDlgItem<QLineEdit>(&add, CAddAcount::kIdIssuer)->setText("Mail");
            tw::GetDlgItem<QLineEdit>(&add, CAddAcount::kIdName)->setText("demo");
            auto* secret = tw::GetDlgItem<SeedEdit>(&add, CAddAcount::kIdSecret);
            secret->SetSecret("not a seed!");
            tw::GetDlgItem<CButtonEx>(&add, CAddAcount::kIdAdd)->click();
            // A second account of a cached name and issuer is asked about.
            otp::ClearTable(g_OtpAccounts);
            OtpAccountRecord& cached = g_OtpAccounts.records[g_OtpAccounts.count++];
            std::strcpy(cached.name, "demo");
            std::strcpy(cached.issuer, "Mail");
            secret->SetSecret("GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ");
            tw::GetDlgItem<CButtonEx>(&add, CAddAcount::kIdAdd)->click();
            otp::ClearTable(g_OtpAccounts);
            // Ends the modal loop so RunModal returns.
            add.EndDialog(IDCANCEL);
        });
    }
    {
        OTPConfigure configure(main.page);
        uitest::RunModal(configure, [&] {
            configure.move(window.left() + 400, window.top() + 250);
            tw::GetDlgItem<SeedEdit>(&configure, OTPConfigure::kIdSecret)->SetSecret("not a seed!");
            tw::GetDlgItem<CButtonEx>(&configure, OTPConfigure::kIdWrite)->click();
            configure.EndDialog(IDCANCEL);
        });
    }
    {
        CSystemTips tips(main.window);
        tips.DoModal();
    }
    // ASSERT, so that seen[2] to seen[4] are only read when all six messages came.
    ASSERT_EQ(seen.size(), 6u);
    for (const Seen& s : seen) {
        EXPECT_TRUE(window.contains(s.where)) << s.text.toStdString();
        EXPECT_EQ(s.where.center(), window.center()) << s.text.toStdString();
    }
    EXPECT_EQ(seen[2].text, "Invalid seed format!");
    EXPECT_EQ(seen[3].text.left(30), "An account with this name alre");
    EXPECT_EQ(seen[4].text, "Invalid seed format!");
}

// The about box's icon is the program's, drawn with its transparency: its
// corners show the dialog's own ground, not a white square; its texts are
// in the face and size of every other dialog.
TEST(CAboutDlg, TheIconStandsOnTheDialogsGroundAndTheTextsInTheProgramsFace) {
    // The about box has no parent and is shown without a modal loop, so it can be grabbed
    // directly.
    uitest::EnsureApp();
    CAboutDlg about(nullptr);
    about.show();
    uitest::Settle();
    QLabel* icon = nullptr;
    for (QLabel* label : about.findChildren<QLabel*>())
        if (!label->pixmap().isNull()) icon = label;
    ASSERT_NE(icon, nullptr);
    const QSize size = icon->pixmap().deviceIndependentSize().toSize();
    // alignedRect finds where the label paints its pixmap inside the contents rect. pos() moves
    // that rectangle into the coordinates of the label's parent.
    const QRect drawn =
        QStyle::alignedRect(icon->layoutDirection(), icon->alignment(), size, icon->contentsRect())
            .translated(icon->pos());
    const QImage shot = uitest::Grab(&about);
    const QColor ground = about.palette().color(QPalette::Window);
    // If the ground were white, a white square behind the icon could not be told apart from
    // transparency.
    ASSERT_NE(ground, QColor(Qt::white));
    // QRect's corner points (right = left + width - 1) are pixels of the icon itself.
    for (const QPoint corner :
         {drawn.topLeft(), drawn.topRight(), drawn.bottomLeft(), drawn.bottomRight()})
        EXPECT_EQ(shot.pixelColor(corner), ground) << corner.x() << "," << corner.y();
    // The shield itself is there, in the middle.
    EXPECT_NE(shot.pixelColor(drawn.center()), ground);
    // Its text and button in the face and size of the other dialogs.
    const CPostMsg other(nullptr);
    for (QWidget* widget : about.findChildren<QWidget*>()) {
        // QFontInfo gives the family actually resolved, not the one requested.
        EXPECT_EQ(QFontInfo(widget->font()).family(), QFontInfo(other.font()).family());
        EXPECT_EQ(widget->font().pixelSize(), other.font().pixelSize());
    }
}
