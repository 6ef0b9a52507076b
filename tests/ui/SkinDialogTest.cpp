// The skinned dialog base: placement by the parent's rectangle, the drag
// band, the close box, the key rules and the OK/Cancel button ids.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <QWindow>
#include <algorithm>

#include "UiTestSupport.h"
#include "ui/BitmapSource.h"
#include "ui/CButtonEx.h"
#include "ui/CSkinDialog.h"
#include "ui/ControlId.h"
#include "ui/UiColor.h"

namespace {

// A dialog laid out like the small dialogs: placed at +300/+200, 413 x 216,
// an edit, an OK button (default) and a plain button.
class TestDialog : public CSkinDialog {
  public:
    using CSkinDialog::CSkinDialog;
    using CSkinDialog::SetStandardKeys;
    using CSkinDialog::ShowCloseBox;
    QLineEdit* edit = nullptr;
    CButtonEx* ok = nullptr;
    CButtonEx* other = nullptr;
    int otherClicks = 0;

  protected:
    bool OnInitDialog() override {
        PlaceAtParent(300, 200, QSize(413, 216));
        edit = new QLineEdit(this);
        edit->setGeometry(80, 80, 200, 24);
        tw::SetDlgCtrlID(edit, 1073);
        ok = new CButtonEx(this, "OK");
        ok->setGeometry(245, 150, 95, 35);
        ok->SetDefault(true);
        tw::SetDlgCtrlID(ok, IDOK);
        other = new CButtonEx(this, "Other");
        other->setGeometry(100, 150, 95, 35);
        other->setFocusPolicy(Qt::StrongFocus);
        tw::SetDlgCtrlID(other, 1032);
        connect(other, &CButtonEx::clicked, this, [this] { ++otherClicks; });
        return true;
    }
};

struct Fixture {
    QWidget* main;
    Fixture() {
        main = uitest::MakeHost(764, 539);
        main->move(100, 50);
        uitest::Settle();
    }
    ~Fixture() { delete main; }
};

void Press(QWidget* w, QPoint p) {
    QTest::mousePress(w, Qt::LeftButton, {}, p);
}
void Release(QWidget* w, QPoint p) {
    QTest::mouseRelease(w, Qt::LeftButton, {}, p);
}

}  // namespace

TEST(CSkinDialog, PlacedAtAnOffsetFromTheParentWindowOrTheGivenRectangle) {
    Fixture f;
    QWidget* page = new QWidget(f.main);  // dialogs are opened by pages
    page->setGeometry(230, 70, 500, 450);
    struct Case {
        QRect parentRect;  // empty: none set
        QPoint expected;
    };
    const Case cases[] = {
        {QRect(), QPoint(100 + 300, 50 + 200)},  // the main window's outer corner
        {QRect(QPoint(10, 20), QPoint(109, 119)), QPoint(310, 220)},
    };
    for (const Case& c : cases) {
        TestDialog dialog(111, page);
        if (!c.parentRect.isNull())
            dialog.SetParentRect(c.parentRect.left(), c.parentRect.top(), c.parentRect.right() + 1,
                                 c.parentRect.bottom() + 1);
        QRect shown;
        uitest::RunModal(dialog, [&] {
            shown = dialog.frameGeometry();
            dialog.EndDialog(IDOK);
        });
        EXPECT_EQ(shown, QRect(c.expected, QSize(413, 216)));
        EXPECT_TRUE(dialog.isWindow());
        EXPECT_TRUE(dialog.windowFlags() & Qt::FramelessWindowHint);
    }
}

namespace {

// A message-like dialog: centred on the main window at its first showing.
class CentredDialog : public CSkinDialog {
  public:
    CentredDialog(QWidget* parent, QSize size) : CSkinDialog(111, parent), m_size(size) {}

  protected:
    bool OnInitDialog() override {
        PlaceCentred(m_size);
        return true;
    }

  private:
    QSize m_size;
};

QRect PlacedRect(CSkinDialog& dialog) {
    QRect shown;
    uitest::RunModal(dialog, [&] {
        shown = dialog.frameGeometry();
        dialog.EndDialog(IDOK);
    });
    return shown;
}

}  // namespace

// Whichever window raised it (the main window, one of its pages, or a dialog
// a page opened), the dialog is centred on the main window's rectangle and
// kept inside the screen.
TEST(CSkinDialog, PlaceCentredCentresOnTheMainWindowInsideTheScreen) {
    Fixture f;
    const QRect screen = f.main->screen()->availableGeometry();
    QWidget* page = new QWidget(f.main);
    page->setGeometry(230, 70, 500, 450);
    const QSize size(413, 216);
    struct Case {
        const char* label;
        QPoint mainAt;
        bool raisedByDialog;
        QRect parentRect;  // empty: none set
    } const cases[] = {
        {"by a page", {100, 50}, false, {}},
        {"by a page's dialog", {100, 50}, true, {}},
        {"main window near the screen's right end", {screen.right() - 300, 40}, true, {}},
        {"main window above the screen's top", {20, screen.top() - 400}, false, {}},
        {"a rectangle given", {100, 50}, true, QRect(QPoint(200, 150), QPoint(699, 449))},
    };
    for (const Case& c : cases) {
        f.main->move(c.mainAt);
        uitest::Settle();
        // A dialog opened by the page, placed well off the main window.
        CentredDialog opener(page, QSize(450, 350));
        opener.move(f.main->x() + 500, f.main->y() + 300);
        if (c.raisedByDialog) opener.show();
        CentredDialog dialog(c.raisedByDialog ? static_cast<QWidget*>(&opener) : page, size);
        if (!c.parentRect.isEmpty())
            dialog.SetParentRect(c.parentRect.left(), c.parentRect.top(), c.parentRect.right() + 1,
                                 c.parentRect.bottom() + 1);
        const QRect reference = c.parentRect.isEmpty() ? f.main->frameGeometry() : c.parentRect;
        QRect want(QPoint(), size);
        want.moveCenter(reference.center());
        want.moveLeft(std::clamp(want.left(), screen.left(), screen.right() + 1 - size.width()));
        want.moveTop(std::clamp(want.top(), screen.top(), screen.bottom() + 1 - size.height()));
        EXPECT_EQ(PlacedRect(dialog), want) << c.label;
        EXPECT_TRUE(screen.contains(want)) << c.label;
        opener.hide();
    }
}

TEST(CSkinDialog, PressInTheTopBandDragsTheWindowBelowItNot) {
    Fixture f;
    struct Case {
        int y;
        bool moves;
    };
    for (const Case& c : {Case{2, true}, Case{46, true}, Case{47, false}, Case{48, false}}) {
        TestDialog dialog(111, f.main);
        QPoint before, after;
        uitest::RunModal(dialog, [&] {
            before = dialog.pos();
            Press(&dialog, QPoint(20, c.y));
            QTest::mouseMove(&dialog, QPoint(60, c.y + 30));
            Release(&dialog, QPoint(60, c.y + 30));
            uitest::Settle();
            after = dialog.pos();
            dialog.EndDialog(IDCANCEL);
        });
        EXPECT_EQ(after - before, c.moves ? QPoint(40, 30) : QPoint(0, 0)) << "y " << c.y;
    }
}

TEST(CSkinDialog, WhiteGroundAndAHoveredCloseBoxThatCancels) {
    Fixture f;
    TestDialog dialog(121, f.main);
    dialog.ShowCloseBox(true);
    const QImage normal = tw::LoadBitmapResource(235);
    const QImage hover = tw::LoadBitmapResource(236);
    ASSERT_EQ(normal.size(), QSize(30, 24));
    const int result = uitest::RunModal(dialog, [&] {
        const QRect box = dialog.CloseBoxRect();
        EXPECT_EQ(box, QRect(413 - 50, 10, 30, 24));
        QImage image = uitest::Grab(&dialog);
        EXPECT_EQ(uitest::PixelAt(image, 5, 200), RGB(255, 255, 255));
        // The box shows 235, and 236 while the pointer is over it.
        auto matches = [&](const QImage& shot, const QImage& bitmap) {
            for (int y = 0; y < 24; y += 3)
                for (int x = 0; x < 30; x += 3)
                    if (shot.pixel(box.left() + x, box.top() + y) !=
                        bitmap.convertToFormat(QImage::Format_RGB32).pixel(x, y))
                        return false;
            return true;
        };
        EXPECT_TRUE(matches(image, normal));
        uitest::HoverAt(&dialog, box.center());
        EXPECT_TRUE(dialog.IsCloseBoxHovered());
        image = uitest::Grab(&dialog);
        EXPECT_TRUE(matches(image, hover));
        EXPECT_FALSE(matches(image, normal));
        // A press on the box does not drag; the release there cancels.
        const QPoint before = dialog.pos();
        Press(&dialog, box.center());
        Release(&dialog, box.center());
        EXPECT_EQ(dialog.pos(), before);
    });
    EXPECT_EQ(result, IDCANCEL);
}

TEST(CSkinDialog, AnEdgeInTheFrameColourOnAllFourSidesAboveTheControls) {
    // Controls that reach the window's sides (the verification choice's
    // option rows span the whole width), painted in their own colours, and
    // one added after the window is up: none paints over the edge.
    class EdgeDialog : public CSkinDialog {
      public:
        using CSkinDialog::CSkinDialog;
        CButtonEx* row = nullptr;
        CButtonEx* corner = nullptr;
        int rowClicks = 0;

      protected:
        bool OnInitDialog() override {
            PlaceAtParent(300, 200, QSize(313, 236));
            row = new CButtonEx(this, "Row");
            row->setGeometry(0, 70, 313, 75);
            row->SetColorStyle(0);
            connect(row, &CButtonEx::clicked, this, [this] { ++rowClicks; });
            return true;
        }
    };
    Fixture f;
    EdgeDialog dialog(111, f.main);
    const COLORREF edge = tw::kFrameColor;
    const int result = uitest::RunModal(dialog, [&] {
        // Added once the dialog is up, over the bottom-right corner.
        dialog.corner = new CButtonEx(&dialog, "Late");
        dialog.corner->SetColorStyle(5);
        dialog.corner->setGeometry(213, 186, 100, 50);
        dialog.corner->show();
        // The client geometry is the dialog's own: no border added around it.
        EXPECT_EQ(dialog.size(), QSize(313, 236));
        EXPECT_EQ(dialog.row->geometry(), QRect(0, 70, 313, 75));
        const QImage image = uitest::Grab(&dialog);
        ASSERT_EQ(image.size(), QSize(313, 236));
        int off = 0;
        for (int x = 0; x < 313; ++x) {
            off += uitest::PixelAt(image, x, 0) != edge;
            off += uitest::PixelAt(image, x, 235) != edge;
        }
        for (int y = 0; y < 236; ++y) {
            off += uitest::PixelAt(image, 0, y) != edge;
            off += uitest::PixelAt(image, 312, y) != edge;
        }
        EXPECT_EQ(off, 0);
        // Inside the edge, the controls' fills (3 pixels in from their
        // sides) and the ground are as they paint.
        EXPECT_EQ(uitest::PixelAt(image, 3, 100), RGB(42, 152, 213));
        EXPECT_EQ(uitest::PixelAt(image, 309, 100), RGB(42, 152, 213));
        EXPECT_EQ(uitest::PixelAt(image, 309, 220), RGB(235, 159, 41));
        EXPECT_EQ(uitest::PixelAt(image, 1, 50), RGB(255, 255, 255));
        EXPECT_EQ(dialog.childAt(0, 100), dialog.row);
        // The edge takes no clicks: a press on it reaches the control below,
        // through the window as the window system would deliver it.
        ASSERT_NE(dialog.windowHandle(), nullptr);
        QTest::mouseClick(dialog.windowHandle(), Qt::LeftButton, {}, QPoint(0, 100));
        EXPECT_EQ(dialog.rowClicks, 1);
        dialog.EndDialog(IDOK);
    });
    EXPECT_EQ(result, IDOK);
}

TEST(CSkinDialog, EnterAndEscapeAreSwallowedByDefault) {
    Fixture f;
    TestDialog dialog(111, f.main);
    const int result = uitest::RunModal(dialog, [&] {
        dialog.edit->setFocus();
        for (QWidget* target :
             {static_cast<QWidget*>(dialog.edit), static_cast<QWidget*>(&dialog)}) {
            QTest::keyClick(target, Qt::Key_Return);
            QTest::keyClick(target, Qt::Key_Enter);
            QTest::keyClick(target, Qt::Key_Escape);
        }
        uitest::Settle();
        EXPECT_TRUE(dialog.isVisible());
        QTest::keyClicks(dialog.edit, "ab");  // other keys reach the control
        EXPECT_EQ(dialog.edit->text(), "ab");
        dialog.ok->click();  // the OK id ends the dialog with IDOK
    });
    EXPECT_EQ(result, IDOK);
}

TEST(CSkinDialog, StandardKeysEnterClicksTheDefaultOrFocusedButtonEscapeCancels) {
    Fixture f;
    struct Case {
        const char* name;
        int key;
        bool focusOther;
        int result;
        int otherClicks;
    };
    const Case cases[] = {
        {"Enter in the edit: default OK", Qt::Key_Return, false, IDOK, 0},
        {"keypad Enter", Qt::Key_Enter, false, IDOK, 0},
        {"Enter on a focused button clicks it", Qt::Key_Return, true, -1, 1},
        {"Escape", Qt::Key_Escape, false, IDCANCEL, 0},
    };
    for (const Case& c : cases) {
        TestDialog dialog(121, f.main);
        dialog.SetStandardKeys(true);
        const int result = uitest::RunModal(dialog, [&] {
            QWidget* focus = c.focusOther ? static_cast<QWidget*>(dialog.other) : dialog.edit;
            focus->setFocus();
            QTest::keyClick(focus, Qt::Key(c.key));
            uitest::Settle();
            if (dialog.isVisible()) dialog.EndDialog(-1);
        });
        EXPECT_EQ(result, c.result) << c.name;
        EXPECT_EQ(dialog.otherClicks, c.otherClicks) << c.name;
    }
}

TEST(CSkinDialog, ClosingTheWindowCancelsAndControlsCarryTheirIds) {
    Fixture f;
    TestDialog dialog(108, f.main);
    const int result = uitest::RunModal(dialog, [&] {
        EXPECT_EQ(tw::GetDlgItem<CButtonEx>(&dialog, IDOK), dialog.ok);
        EXPECT_EQ(dialog.other->objectName(), "id1032");
        EXPECT_EQ(tw::GetDlgItem<QLineEdit>(&dialog, 1073), dialog.edit);
        EXPECT_EQ(tw::GetDlgItem<QLineEdit>(&dialog, IDOK), nullptr);  // not a line edit
        dialog.close();  // what an owner does to an open dialog
    });
    EXPECT_EQ(result, IDCANCEL);
}
