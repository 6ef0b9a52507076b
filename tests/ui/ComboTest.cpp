// The flat combo box: its drawn parts, the chevron's pixels, sorting and the
// drop-down items.
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QLineEdit>
#include <QPainter>
#include <QStyleOptionViewItem>
#include <QTest>

#include "UiTestSupport.h"
#include "ui/CMyComboBoxExt.h"

namespace {

// The combo is 120 x 24 at (10,10) in a 140 x 44 host. Grab() captures the combo alone, so its
// coordinates are combo coordinates, unlike ButtonHost.Face.
struct ComboHost {
    QWidget* host;
    CMyComboBoxExt* combo;
    explicit ComboHost(bool withEdit = false) {
        host = uitest::MakeHost(140, 44);
        combo = new CMyComboBoxExt(host, withEdit);
        combo->setGeometry(10, 10, 120, 24);
        combo->addItems({"SHA1", "SHA256", "SHA512"});
        combo->show();
        uitest::Settle();
    }
    ~ComboHost() { delete host; }
    QImage Grab() { return uitest::Grab(combo); }
};

// The area is inclusive of its right and bottom edges. With threshold 255, any pixel that is not
// pure white counts as ink.
bool HasInk(const QImage& image, const QRect& area, int threshold = 200) {
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (qGray(image.pixel(x, y)) < threshold) return true;
    return false;
}

}  // namespace

// For a rect at x 100 with width 17 and top 2 with height 20, the chevron is ten pixels from x 104
// to x 113, one per column. Its lowest point is (108,14), and it ends at (113,9).
TEST(CMyComboBoxExt, ChevronOfASeventeenPixelButtonGoesDownFourAndUpSix) {
    const QVector<QPoint> pixels = CMyComboBoxExt::ChevronPixels(QRect(100, 2, 17, 20));
    const QVector<QPoint> expected = {{104, 10}, {105, 11}, {106, 12}, {107, 13}, {108, 14},
                                      {109, 13}, {110, 12}, {111, 11}, {112, 10}, {113, 9}};
    EXPECT_EQ(pixels, expected);
}

TEST(CMyComboBoxExt, ChevronIsPaintedGreyInsideTheButtonRectangle) {
    ComboHost c;
    // For this 120 x 24 combo the button rect is (101,2,17,20). The chevron pixels below are
    // computed from that rect.
    EXPECT_EQ(c.combo->ButtonRect(), QRect(101, 2, 17, 20));
    const QImage image = c.Grab();
    for (const QPoint& p : CMyComboBoxExt::ChevronPixels(c.combo->ButtonRect()))
        EXPECT_EQ(uitest::PixelAt(image, p.x(), p.y()), RGB(86, 86, 86)) << p.x() << "," << p.y();
    // (106,10) lies two rows above the chevron pixel (106,12).
    EXPECT_EQ(uitest::PixelAt(image, 106, 10), RGB(255, 255, 255));  // beside the line
    EXPECT_EQ(uitest::PixelAt(image, 0, 0), RGB(255, 255, 255));     // the white frame
}

TEST(CMyComboBoxExt, SelectionTextIsGreyAndInvisibleWhenDisabled) {
    ComboHost c;
    QImage image = c.Grab();
    // The darkest pixel left of the button must be exactly (150,150,150). Any darker text or frame
    // would fail this check.
    EXPECT_TRUE(HasInk(image, c.combo->ItemRect()));
    const QColor ink = [&] {
        QColor darkest(Qt::white);
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < c.combo->ButtonRect().left(); ++x)
                if (image.pixelColor(x, y).lightness() < darkest.lightness())
                    darkest = image.pixelColor(x, y);
        return darkest;
    }();
    EXPECT_EQ(ink, QColor(150, 150, 150));

    c.combo->setEnabled(false);
    image = c.Grab();
    // Disabled, the item area holds no non-white pixel at all, yet (105,10), the chevron's first
    // pixel, keeps its grey.
    EXPECT_FALSE(HasInk(image, c.combo->ItemRect(), 255));  // white on white
    EXPECT_EQ(uitest::PixelAt(image, 105, 10), RGB(86, 86, 86));
}

TEST(CMyComboBoxExt, EditBoxLeavesItsItemAreaToTheEdit) {
    ComboHost c(true);
    EXPECT_FALSE(c.combo->IsListOnly());
    ASSERT_NE(c.combo->lineEdit(), nullptr);
    // With an edit, the line edit's geometry is exactly ItemRect, so the combo draws nothing under
    // it.
    EXPECT_EQ(c.combo->lineEdit()->geometry(), c.combo->ItemRect());
}

TEST(CMyComboBoxExt, SortedBoxOrdersInWordOrder) {
    uitest::EnsureApp();
    CMyComboBoxExt combo;
    // Sorting is switched on before any AddString, so every item is inserted in order.
    combo.SetSorted(true);
    for (const char* text : {"b", "a", "C", "c", "B"}) combo.AddString(text);
    QStringList order;
    for (int i = 0; i < combo.count(); ++i) order << combo.itemText(i);
    // Letters compare regardless of case, and a lowercase item comes before its uppercase twin.
    // CompareItem returns -1, 0 or 1, and "sha1" sorts before "SHA1".
    EXPECT_EQ(order, QStringList({"a", "b", "B", "c", "C"}));
    EXPECT_EQ(CMyComboBoxExt::CompareItem("abc", "abd"), -1);
    EXPECT_EQ(CMyComboBoxExt::CompareItem("zz", "a"), 1);
    EXPECT_EQ(CMyComboBoxExt::CompareItem("same", "same"), 0);
    EXPECT_EQ(CMyComboBoxExt::CompareItem("Zeta", "alpha"), 1);
    EXPECT_EQ(CMyComboBoxExt::CompareItem("sha1", "SHA1"), -1);
}

TEST(CMyComboBoxExt, DropDownItemsAreCentredGreyWithALightBandWhenSelected) {
    ComboHost c;
    QAbstractItemView* view = c.combo->view();
    const QModelIndex index = view->model()->index(1, 0);
    for (bool selected : {false, true}) {
        // The image starts black, so any pixel the delegate leaves unpainted would show as black.
        QImage image(120, 20, QImage::Format_RGB32);
        image.fill(Qt::black);
        QStyleOptionViewItem option;
        option.rect = image.rect();
        option.font = c.combo->font();
        option.state =
            QStyle::State_Enabled | (selected ? QStyle::State_Selected : QStyle::State_None);
        {
            QPainter painter(&image);
            view->itemDelegate()->paint(&painter, option, index);
        }
        // The background at (2,2) is white when the item is not selected and (240,240,240) when it
        // is.
        EXPECT_EQ(image.pixelColor(2, 2), selected ? QColor(240, 240, 240) : QColor(Qt::white));
        // Threshold 235 catches the grey text. Ink in columns 40 to 79 but none in 0 to 29 shows
        // the text is centred.
        EXPECT_FALSE(HasInk(image, QRect(0, 0, 30, 20), 235));  // centred, not at the left
        EXPECT_TRUE(HasInk(image, QRect(40, 0, 40, 20), 235));
    }
}

TEST(CMyComboBoxExt, KeysAndClicksChangeTheSelection) {
    ComboHost c;
    c.combo->setFocus();
    ASSERT_EQ(c.combo->currentText(), "SHA1");
    // Down and Up step through the three items, one per key.
    QTest::keyClick(c.combo, Qt::Key_Down);
    EXPECT_EQ(c.combo->currentText(), "SHA256");
    QTest::keyClick(c.combo, Qt::Key_Up);
    EXPECT_EQ(c.combo->currentText(), "SHA1");

    // The drop-down opens on a click and a chosen item becomes the selection.
    QTest::mouseClick(c.combo, Qt::LeftButton, {}, QPoint(60, 12));
    QAbstractItemView* view = c.combo->view();
    // qWaitFor polls for up to 2000 ms for the list to appear.
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->isVisible(); }, 2000));
    // The pointer goes to the item before the click, as a user's does: the
    // list ignores a release that comes, soon after it opened, with the
    // pointer still where it was pressed, however long "soon" is on a
    // loaded machine.
    const QRect last = view->visualRect(view->model()->index(2, 0));
    uitest::HoverAt(view->viewport(), last.center());
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, last.center());
    EXPECT_EQ(c.combo->currentText(), "SHA512");
    const QImage image = c.Grab();
    // After the list closes and a new item is chosen, the pixel beside the chevron line is still
    // white.
    EXPECT_EQ(uitest::PixelAt(image, 106, 10), RGB(255, 255, 255));
}
