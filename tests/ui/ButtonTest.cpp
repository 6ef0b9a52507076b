// The owner-drawn button: colours by style and state, soft disabling, the
// pressed caption, the rounded hit shape and bitmap mode.
#include <gtest/gtest.h>

#include <QApplication>
#include <QSignalSpy>
#include <QTest>
#include <QWindow>

#include "UiTestSupport.h"
#include "ui/BitmapSource.h"
#include "ui/CButtonEx.h"
#include "ui/UiColor.h"

namespace {

// Every button test builds one of these. The host is 20 pixels larger than the button each way,
// and the button sits at (10,10), so a host pixel is the button pixel plus 10 on each axis. The
// destructor deletes only the host, which is all the cleanup these tests do.
struct ButtonHost {
    QWidget* host;
    CButtonEx* button;
    // The style is set before the font size and before show(). uitest::Settle() runs after show()
    // so that the first grab made by a test comes after the button has been shown.
    explicit ButtonHost(int style, const QString& caption = "OK", QSize size = QSize(95, 35)) {
        host = uitest::MakeHost(size.width() + 20, size.height() + 20);
        button = new CButtonEx(host, caption);
        button->setGeometry(10, 10, size.width(), size.height());
        button->SetColorStyle(style);
        button->SetFontSize(15);
        button->show();
        uitest::Settle();
    }
    ~ButtonHost() { delete host; }
    // A pixel of the face, in button coordinates.
    COLORREF Face(int x = 6, int y = 6) {
        return uitest::PixelAt(uitest::Grab(host), 10 + x, 10 + y);
    }
    // A synthetic enter event goes straight to the button; the real pointer never moves. The hover
    // tests rely on the button treating this event as the pointer arriving.
    void Hover() {
        QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
        QApplication::sendEvent(button, &enter);
    }
};

}  // namespace

// Only the static lookups are checked here; nothing is painted. The other tests tie the state
// indexes to paint: state 0 is the idle face, state 2 gives the fill that style 0 shows on hover,
// and state 4 is the disabled column. Styles 1 and 9 have identical rows for state 1.
TEST(CButtonEx, ColourTablesGiveEachStyleItsFaceByState) {
    struct Case {
        int style, state;
        COLORREF fill, edge, text;
    };
    const Case cases[] = {
        {0, 0, RGB(42, 152, 213), RGB(255, 255, 255), RGB(255, 255, 255)},
        {0, 2, RGB(13, 124, 190), RGB(13, 124, 190), RGB(255, 255, 255)},
        {0, 4, RGB(227, 227, 227), RGB(255, 255, 255), RGB(255, 255, 255)},
        {2, 1, RGB(230, 230, 230), RGB(255, 255, 255), RGB(100, 100, 100)},
        {1, 1, RGB(255, 255, 255), RGB(255, 255, 255), RGB(30, 150, 237)},
        {3, 0, RGB(255, 255, 255), RGB(255, 255, 255), RGB(130, 130, 130)},
        {9, 1, RGB(255, 255, 255), RGB(255, 255, 255), RGB(30, 150, 237)},
        {4, 1, RGB(150, 150, 150), RGB(255, 255, 255), RGB(80, 80, 80)},
        {5, 2, RGB(216, 130, 36), RGB(216, 130, 36), RGB(255, 255, 255)},
        {5, 4, RGB(255, 255, 255), RGB(255, 255, 255), RGB(162, 163, 165)},
        {6, 0, RGB(134, 134, 134), RGB(255, 255, 255), RGB(51, 51, 51)},
        {7, 4, RGB(244, 163, 7), RGB(255, 255, 255), RGB(255, 255, 255)},
        {8, 2, RGB(121, 121, 121), RGB(255, 255, 255), RGB(255, 255, 255)},
    };
    // Each row checks fill, edge and text. The streamed style/state pair names the failing row.
    for (const Case& c : cases) {
        EXPECT_EQ(CButtonEx::FillColor(c.style, c.state), c.fill) << c.style << "/" << c.state;
        EXPECT_EQ(CButtonEx::EdgeColor(c.style, c.state), c.edge) << c.style << "/" << c.state;
        EXPECT_EQ(CButtonEx::TextColor(c.style, c.state), c.text) << c.style << "/" << c.state;
    }
}

// Column 2 is the rim and column 3 the first face column, both on row 17, halfway down the
// 35-pixel button.
TEST(CButtonEx, PaintsNormalHoverAndEdgeColours) {
    ButtonHost b(0);
    EXPECT_EQ(b.Face(), RGB(42, 152, 213));
    // The face sits inside the 2-pixel system edge; its 1-pixel rim is the edge colour.
    EXPECT_EQ(b.Face(2, 17), RGB(255, 255, 255));
    EXPECT_EQ(b.Face(3, 17), RGB(42, 152, 213));
    b.Hover();
    EXPECT_TRUE(b.button->IsHovering());
    EXPECT_EQ(b.Face(), RGB(13, 124, 190));
    // Pressed: the rim takes the pressed edge colour; outside it the host shows.
    QTest::mousePress(b.button, Qt::LeftButton, {}, QPoint(40, 17));
    // While the button is pressed the rim at column 2 takes the state-2 edge colour, and column 1
    // still shows the host's white.
    EXPECT_EQ(b.Face(2, 17), RGB(13, 124, 190));
    EXPECT_EQ(b.Face(1, 17), RGB(255, 255, 255));
    // The release pairs the press above, so the button is not left pressed.
    QTest::mouseRelease(b.button, Qt::LeftButton, {}, QPoint(40, 17));
}

TEST(CButtonEx, FaceHasRoundedCorners) {
    // Each corner of the face (inside the white rim) lacks the pixels outside
    // a 5 x 5 ellipse: two on the outer row, one on the next.
    ButtonHost b(0);
    const COLORREF face = RGB(42, 152, 213), white = RGB(255, 255, 255);
    // The button is 95 wide. Two pixels of system edge and one of rim lie on each side, so the
    // face runs from column 3 to column 91, and likewise from row 3 to row 31.
    const int right = 95 - 4, bottom = 35 - 4;  // the face's last column and row
    for (const QPoint corner :
         {QPoint(3, 3), QPoint(right, 3), QPoint(3, bottom), QPoint(right, bottom)}) {
        // dx and dy point inward from each corner, so one loop covers all four corners. At (3,3),
        // for instance, the pixels (3,3), (4,3) and (3,4) are white, while (5,3) and (4,4) are
        // face.
        const int dx = corner.x() == 3 ? 1 : -1, dy = corner.y() == 3 ? 1 : -1;
        const int x = corner.x(), y = corner.y();
        EXPECT_EQ(b.Face(x, y), white) << x << "," << y;
        EXPECT_EQ(b.Face(x + dx, y), white) << x << "," << y;
        EXPECT_EQ(b.Face(x, y + dy), white) << x << "," << y;
        EXPECT_EQ(b.Face(x + 2 * dx, y), face) << x << "," << y;
        EXPECT_EQ(b.Face(x + dx, y + dy), face) << x << "," << y;
    }
}

// SetEnabled(0) greys the face to style 0's state-4 fill and swallows clicks, while the widget
// itself still reports that it is enabled.
TEST(CButtonEx, SoftDisabledStyleZeroIsGreyAndSendsNoClick) {
    ButtonHost b(0);
    QSignalSpy clicks(b.button, &QAbstractButton::clicked);
    b.button->SetEnabled(0);
    EXPECT_EQ(b.Face(), RGB(227, 227, 227));
    EXPECT_EQ(b.Face(2, 17), RGB(255, 255, 255));
    QTest::mouseClick(b.button, Qt::LeftButton, {}, QPoint(40, 17));
    EXPECT_EQ(clicks.count(), 0);
    EXPECT_TRUE(b.button->isEnabled());  // the window itself stays enabled

    // Switching back with SetEnabled(1) restores both the clicks and the normal blue face.
    b.button->SetEnabled(1);
    QTest::mouseClick(b.button, Qt::LeftButton, {}, QPoint(40, 17));
    EXPECT_EQ(clicks.count(), 1);
    EXPECT_EQ(b.Face(), RGB(42, 152, 213));
}

// Disabling through the widget's own setEnabled(false) selects state 4 directly. For style 4 that
// column's fill is white, which the default probe reads.
TEST(CButtonEx, DisabledWindowUsesTheDisabledColumn) {
    ButtonHost b(4);
    b.button->setEnabled(false);
    EXPECT_EQ(b.button->StateIndex(), 4);
    EXPECT_EQ(b.Face(), RGB(255, 255, 255));
}

// Two separately built buttons with the same caption must grab to identical images, both before
// hover and after it.
TEST(CButtonEx, StylesOneAndThreeDrawAlikeAndTurnBlueOnHover) {
    ButtonHost one(1, "Cancel");
    ButtonHost three(3, "Cancel");
    EXPECT_EQ(uitest::Grab(one.button), uitest::Grab(three.button));
    one.Hover();
    three.Hover();
    const QImage hovered = uitest::Grab(one.button);
    EXPECT_EQ(hovered, uitest::Grab(three.button));
    // The scan needs just one pixel of exactly (30,150,237), the text colour the table gives
    // styles 1 and 9 in state 1.
    bool blue = false;
    for (int y = 0; y < hovered.height(); ++y)
        for (int x = 0; x < hovered.width(); ++x)
            if (uitest::PixelAt(hovered, x, y) == RGB(30, 150, 237)) blue = true;
    EXPECT_TRUE(blue);
}

TEST(CButtonEx, PressedCaptionMovesOnePixelRightAndDown) {
    ButtonHost b(6, "Go");  // same face and text colours in every state
    const QImage normal = uitest::Grab(b.button);
    QTest::mousePress(b.button, Qt::LeftButton, {}, QPoint(40, 17));
    ASSERT_TRUE(b.button->IsPressed());
    const QImage pressed = uitest::Grab(b.button);
    QTest::mouseRelease(b.button, Qt::LeftButton, {}, QPoint(40, 17));

    // inkBox gives the bounding box of every pixel darker than the threshold. It skips a 4-pixel
    // border so that the edge and the rim cannot enter the box.
    auto inkBox = [](const QImage& image, int threshold) {
        QRect box;
        for (int y = 4; y < image.height() - 4; ++y)
            for (int x = 4; x < image.width() - 4; ++x)
                if (qGray(image.pixel(x, y)) < threshold) box |= QRect(x, y, 1, 1);
        return box;
    };
    const QRect before = inkBox(normal, 90);
    const QRect after = inkBox(pressed, 90);
    // The box must be non-empty, so that two empty boxes cannot pass the size and offset checks
    // below.
    ASSERT_FALSE(before.isEmpty());
    EXPECT_EQ(after.size(), before.size());
    // Same ink size and a top-left moved by (1,1) means the caption moved whole, without being
    // clipped or redrawn differently.
    EXPECT_EQ(after.topLeft(), before.topLeft() + QPoint(1, 1));
}

TEST(CButtonEx, ClickOutsideTheRoundedCornerMisses) {
    ButtonHost b(0);
    QSignalSpy clicks(b.button, &QAbstractButton::clicked);
    // The region is built from the size alone, without a widget. (0,0) and (94,34) are the
    // outermost corner pixels and fall outside it; (2,2) is inside.
    const QRegion shape = CButtonEx::RoundRegion(95, 35);
    EXPECT_FALSE(shape.contains(QPoint(0, 0)));
    EXPECT_FALSE(shape.contains(QPoint(94, 34)));
    EXPECT_TRUE(shape.contains(QPoint(2, 2)));
    // Clicks go through the window, which finds the control under the point:
    // the corner pixel belongs to the window below, not the button.
    QWindow* window = b.host->windowHandle();
    ASSERT_NE(window, nullptr);
    // Host point (10,10) is button pixel (0,0), outside the region. Host point (12,12) is button
    // pixel (2,2), inside it.
    QTest::mouseClick(window, Qt::LeftButton, {}, QPoint(10, 10));
    EXPECT_EQ(clicks.count(), 0);
    QTest::mouseClick(window, Qt::LeftButton, {}, QPoint(12, 12));
    EXPECT_EQ(clicks.count(), 1);
}

TEST(CButtonEx, BitmapWithoutNormalImageShowsNothingUntilHovered) {
    ButtonHost b(0, "", QSize(193, 45));
    // In SetBitmaps the first id and colour form the hover set and the second pair the normal set,
    // as BitmapModeDrawsNormalAndHoverSets shows. A return of 0 means the bitmaps were accepted.
    // Here the normal id is 0.
    ASSERT_EQ(b.button->SetBitmaps(171, RGB(255, 255, 255), 0, RGB(255, 255, 255)), 0);
    EXPECT_TRUE(b.button->IsBitmapMode());
    // (96,22) is the centre of the 193 x 45 button.
    EXPECT_EQ(b.Face(96, 22), RGB(255, 255, 255));  // the host's white: nothing drawn
    b.Hover();
    const QImage hover = tw::LoadBitmapResource(171);
    // After hover, the pixel at (20,22) equals the hover bitmap's pixel at the same coordinates.
    EXPECT_EQ(b.Face(20, 22), tw::FromQColor(hover.pixelColor(20, 22)));
}

// Resource 227 is passed as the normal image and 228 as the hover image. The probe compares each
// against the button face at (20,22).
TEST(CButtonEx, BitmapModeDrawsNormalAndHoverSets) {
    ButtonHost b(0, "", QSize(193, 45));
    ASSERT_EQ(b.button->SetBitmaps(228, RGB(255, 255, 255), 227, RGB(255, 255, 255)), 0);
    const QImage normal = tw::LoadBitmapResource(227);
    const QImage hover = tw::LoadBitmapResource(228);
    EXPECT_EQ(b.Face(20, 22), tw::FromQColor(normal.pixelColor(20, 22)));
    b.Hover();
    EXPECT_EQ(b.Face(20, 22), tw::FromQColor(hover.pixelColor(20, 22)));
}

TEST(CButtonEx, ADisabledBitmapButtonShowsNoHover) {
    // The HOTP page's delete button with no seed on the key: disabled, by
    // either road, before the pointer comes or while it is over the button.
    const QImage normal = tw::LoadBitmapResource(214);
    const QImage hover = tw::LoadBitmapResource(213);
    const QPoint probe(20, 22);
    // The probe pixel must differ between the two images, or the checks below could not tell
    // normal from hover.
    ASSERT_NE(normal.pixelColor(probe), hover.pixelColor(probe));
    struct Case {
        const char* name;
        bool soft;          // SetEnabled(0) rather than setEnabled(false)
        bool disableFirst;  // disabled before the pointer arrives
    };
    const Case cases[] = {{"disabled, then hovered", false, true},
                          {"hovered, then disabled", false, false},
                          {"soft-disabled, then hovered", true, true},
                          {"hovered, then soft-disabled", true, false}};
    // The four cases cross the two ways of disabling with the two orders. Each case gets a fresh
    // button.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ButtonHost b(0, "", QSize(155, 44));
        ASSERT_EQ(b.button->SetBitmaps(213, RGB(255, 255, 255), 214, RGB(255, 255, 255)), 0);
        // disable(true) and disable(false) drive whichever road the case names, so the steps below
        // are shared.
        auto disable = [&](bool off) {
            if (c.soft)
                b.button->SetEnabled(off ? 0 : 1);
            else
                b.button->setEnabled(!off);
        };
        if (c.disableFirst) disable(true);
        b.Hover();
        // When hover comes first, the hover image must show before disabling, so that the later
        // check proves disabling removed it.
        if (!c.disableFirst) {
            uitest::Settle();
            ASSERT_EQ(b.Face(probe.x(), probe.y()), tw::FromQColor(hover.pixelColor(probe)));
            disable(true);
        }
        uitest::Settle();
        EXPECT_FALSE(b.button->ShowsHover());
        EXPECT_EQ(b.Face(probe.x(), probe.y()), tw::FromQColor(normal.pixelColor(probe)));
        // Enabled again with the pointer still over it: lit again.
        disable(false);
        uitest::Settle();
        EXPECT_TRUE(b.button->ShowsHover());
        EXPECT_EQ(b.Face(probe.x(), probe.y()), tw::FromQColor(hover.pixelColor(probe)));
    }
}

TEST(CButtonEx, NotABitmapGivesOneAndStaysInColourMode) {
    ButtonHost b(0);
    // Both calls return 1: the first has a null first image, the second a null second image.
    EXPECT_EQ(b.button->SetBitmapHandles(QImage(), RGB(255, 255, 255), std::nullopt, 0), 1);
    EXPECT_FALSE(b.button->IsBitmapMode());
    // A rejected call leaves the button drawing style 0's normal fill.
    EXPECT_EQ(b.Face(), RGB(42, 152, 213));
    EXPECT_EQ(b.button->SetBitmapHandles(tw::LoadBitmapResource(235), RGB(255, 255, 255), QImage(),
                                         RGB(255, 255, 255)),
              1);
    EXPECT_FALSE(b.button->IsBitmapMode());
}

TEST(CButtonEx, SetColorStyleLeavesBitmapMode) {
    ButtonHost b(0, "", QSize(193, 45));
    ASSERT_EQ(b.button->SetBitmaps(171, RGB(255, 255, 255), 147, RGB(255, 255, 255)), 0);
    // SetColorStyle after SetBitmaps drops bitmap mode. The face then shows style 5's normal fill.
    b.button->SetColorStyle(5);
    EXPECT_FALSE(b.button->IsBitmapMode());
    EXPECT_EQ(b.Face(), RGB(235, 159, 41));
}
