// The page base: its client size, keyboard rules and bitmap slot.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>

#include "UiTestSupport.h"
#include "ui/CButtonEx.h"
#include "ui/ControlId.h"
#include "ui/MyCDialogEx.h"

namespace {

// As a base, AppFirst is built before the members of Page, so the application exists before the
// dialog member is constructed.
struct AppFirst {
    AppFirst() { uitest::EnsureApp(); }
};

struct Page : AppFirst {
    MyCDialogEx dialog{103};
    QLineEdit* edit;
    CButtonEx* button;
    // Waiting for activation is needed because the key clicks below only reach a control with
    // focus; 1064 is the id the Enter test expects back.
    Page() {
        dialog.Create();
        edit = new QLineEdit(&dialog);
        edit->setGeometry(20, 20, 200, 24);
        tw::SetDlgCtrlID(edit, 1064);
        button = new CButtonEx(&dialog, "Save");
        button->setGeometry(20, 60, 95, 35);
        tw::SetDlgCtrlID(button, 1027);
        dialog.show();
        dialog.activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&dialog));
    }
};

}  // namespace

TEST(MyCDialogEx, ClientAreaIsFiveHundredByFourHundredFifty) {
    Page page;
    EXPECT_EQ(page.dialog.size(), QSize(500, 450));
    EXPECT_EQ(page.dialog.TemplateId(), 103u);
}

// Enter on the edit must emit command with the focused control's id and must not accept or hide
// the dialog.
TEST(MyCDialogEx, EnterSendsACommandForTheFocusedControlNotOk) {
    Page page;
    QSignalSpy commands(&page.dialog, &MyCDialogEx::command);
    QSignalSpy accepted(&page.dialog, &QDialog::accepted);
    page.edit->setFocus();
    ASSERT_TRUE(page.edit->hasFocus());
    QTest::keyClick(page.edit, Qt::Key_Return);
    ASSERT_EQ(commands.count(), 1);
    EXPECT_EQ(commands.front().at(0).toInt(), 1064);
    EXPECT_EQ(accepted.count(), 0);
    EXPECT_TRUE(page.dialog.isVisible());
}

TEST(MyCDialogEx, EnterOnAFocusedButtonClicksIt) {
    Page page;
    QSignalSpy clicks(page.button, &QAbstractButton::clicked);
    // The button needs a focus policy that lets it take focus before Enter can reach it.
    page.button->setFocusPolicy(Qt::StrongFocus);
    page.button->setFocus();
    QTest::keyClick(page.button, Qt::Key_Enter);
    EXPECT_EQ(clicks.count(), 1);
}

// Escape and Alt+F4, sent to the edit and to the dialog, must neither reject nor hide it nor clear
// the edit's text.
TEST(MyCDialogEx, EscapeAndAltF4DoNothing) {
    Page page;
    QSignalSpy rejected(&page.dialog, &QDialog::rejected);
    page.edit->setFocus();
    page.edit->setText("kept");
    QTest::keyClick(page.edit, Qt::Key_Escape);
    QTest::keyClick(page.edit, Qt::Key_F4, Qt::AltModifier);
    QTest::keyClick(&page.dialog, Qt::Key_Escape);
    EXPECT_EQ(rejected.count(), 0);
    EXPECT_TRUE(page.dialog.isVisible());
    EXPECT_EQ(page.edit->text(), "kept");
}

TEST(MyCDialogEx, OtherKeysReachTheControl) {
    Page page;
    page.edit->setFocus();
    QTest::keyClicks(page.edit, "ab");
    EXPECT_EQ(page.edit->text(), "ab");
}

TEST(MyCDialogEx, DrawBitmapFitsTheRectangleWidth) {
    uitest::EnsureApp();
    MyCDialogEx page(103);
    QImage target(200, 200, QImage::Format_RGB32);
    target.fill(QColor(1, 2, 3));
    QPainter painter(&target);
    // The 130 x 130 picture fitted to width 180 becomes 180 x 180 from the top, overrunning the
    // 10-high rectangle; id 1 must fail.
    EXPECT_TRUE(page.DrawBitmap(&painter, QRect(0, 0, 180, 10), 240));  // 130 x 130 picture
    EXPECT_FALSE(page.DrawBitmap(&painter, QRect(0, 0, 10, 10), 1));
    painter.end();
    EXPECT_NE(target.pixelColor(90, 170), QColor(1, 2, 3));  // 180 x 180 from the top
    EXPECT_EQ(target.pixelColor(90, 185), QColor(1, 2, 3));
}

TEST(MyCDialogEx, PageWithAParentIsAChildOfItsPageArea) {
    QWidget* host = uitest::MakeHost(764, 539);
    auto* page = new MyCDialogEx(104, host);
    page->Create();
    page->move(230, 70);
    page->show();
    EXPECT_FALSE(page->isWindow());
    // With a parent the page is a child widget, keeping its 500 x 450 size at the moved position.
    EXPECT_EQ(page->geometry(), QRect(230, 70, 500, 450));
    QTest::keyClick(page, Qt::Key_Escape);
    EXPECT_TRUE(page->isVisible());  // Escape does not hide the page
    delete host;
}
