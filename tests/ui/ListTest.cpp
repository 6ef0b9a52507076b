// The owner-drawn lists: hover tracking limits, the delete mark, the passkey
// lines, wheel scrolling by pixels and the separator bands.
#include <gtest/gtest.h>

#include <QApplication>
#include <QScrollBar>
#include <QTest>
#include <QWheelEvent>
#include <type_traits>
#include <vector>

#include "UiTestSupport.h"
#include "ui/CMyListCtrl.h"

namespace {

template <typename List>
struct ListHost {
    // Fingerprints: name and mark; passkeys: icon, two-line text and mark.
    static std::vector<int> DefaultWidths() {
        if (std::is_same_v<List, CMyListCtrl>) return {200, 200};
        return {50, 300, 60};
    }
    QWidget* host;
    List* list;
    ListHost(int rows, int rowHeight, QSize size = QSize(450, 335),
             std::vector<int> widths = DefaultWidths()) {
        host = uitest::MakeHost(size.width() + 20, size.height() + 20);
        list = new List(host);
        list->setGeometry(10, 10, size.width(), size.height());
        list->SetRowHeight(rowHeight);
        list->show();
        for (size_t c = 0; c < widths.size(); ++c)
            list->InsertColumn(static_cast<int>(c), QString(), widths[c]);
        for (int r = 0; r < rows; ++r) {
            list->InsertItem(r, QString("Fingerprint %1").arg(r + 1));
            list->SetItemText(r, static_cast<int>(widths.size()) - 1,
                              QString::fromUtf8("\xC3\x97"));
        }
        uitest::Settle();
    }
    ~ListHost() { delete host; }
    void MoveTo(QPoint p) {
        QTest::mouseMove(list, p);
        uitest::Settle();
    }
};

void Wheel(QWidget* widget, int delta) {
    QWheelEvent event(QPointF(20, 20), widget->mapToGlobal(QPointF(20, 20)), QPoint(),
                      QPoint(0, delta), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(widget, &event);
}

}  // namespace

TEST(CMyListCtrl, HoverFollowsThePointerOverTheFirstThirtyRowsOnly) {
    ListHost<CMyListCtrl> l(31, 10, QSize(450, 335));
    l.MoveTo(QPoint(30, 5));
    EXPECT_EQ(l.list->m_nOnColnum, 0);
    EXPECT_EQ(l.list->m_nOverMark, 0);
    l.MoveTo(QPoint(30, 295));
    EXPECT_EQ(l.list->m_nOnColnum, 29);
    const QImage row29 = uitest::Grab(l.host);
    EXPECT_EQ(uitest::PixelAt(row29, 10 + 200, 10 + 294), RGB(230, 230, 230));

    l.MoveTo(QPoint(30, 305));  // the 31st row
    EXPECT_EQ(l.list->m_nOnColnum, -1);
    const QImage row30 = uitest::Grab(l.host);
    EXPECT_EQ(uitest::PixelAt(row30, 10 + 200, 10 + 304), RGB(250, 250, 250));
    EXPECT_EQ(uitest::PixelAt(row30, 10 + 200, 10 + 294), RGB(250, 250, 250));
}

TEST(CMyListCtrl, OverMarkIsRightOfTheNameColumn) {
    ListHost<CMyListCtrl> l(3, 40);
    l.MoveTo(QPoint(30, 50));
    EXPECT_EQ(l.list->m_nOnColnum, 1);
    EXPECT_EQ(l.list->m_nOverMark, 0);
    l.MoveTo(QPoint(230, 50));
    EXPECT_EQ(l.list->m_nOnColnum, 1);
    EXPECT_EQ(l.list->m_nOverMark, 1);
    l.MoveTo(QPoint(230, 200));  // below the rows
    EXPECT_EQ(l.list->m_nOnColnum, -1);
    EXPECT_EQ(l.list->m_nOverMark, 0);
}

TEST(CMyListCtrl, DeleteMarkShowsOnlyOnTheHoveredRow) {
    ListHost<CMyListCtrl> l(3, 40);
    auto markInk = [&](int row) {
        const QImage image = uitest::Grab(l.list);
        int ink = 0;
        for (int y = row * 40 + 4; y < row * 40 + 37; ++y)
            for (int x = 202; x < 260; ++x)
                if (image.pixelColor(x, y).blue() > 150 && image.pixelColor(x, y).red() < 150)
                    ++ink;
        return ink;
    };
    EXPECT_EQ(markInk(1), 0);
    l.MoveTo(QPoint(30, 50));
    EXPECT_GT(markInk(1), 10);
    EXPECT_EQ(markInk(0), 0);
}

TEST(CMyListCtrl, WheelScrollsByPixelsWithoutScrollBars) {
    ListHost<CMyListCtrl> l(40, 30);
    Wheel(l.list, -120);  // one notch down
    EXPECT_EQ(l.list->ScrollOffset(), 120);
    EXPECT_EQ(l.list->HitTest(QPoint(20, 5)), 4);
    Wheel(l.list, -60);
    EXPECT_EQ(l.list->ScrollOffset(), 180);
    Wheel(l.list, 1000);
    EXPECT_EQ(l.list->ScrollOffset(), 0);
    Wheel(l.list, -100000);  // stops at the last row
    EXPECT_EQ(l.list->ScrollOffset(), 40 * 30 - 335);
    EXPECT_TRUE(l.list->findChildren<QScrollBar*>().isEmpty());
}

TEST(CMyListCtrl, SeparatorBandsStopAfterTheLastRowThatFits) {
    ListHost<CMyListCtrl> l(2, 40, QSize(450, 130));  // 3 rows fit, 2 exist
    const QImage image = uitest::Grab(l.list);
    EXPECT_EQ(l.list->GetCountPerPage(), 3);
    for (int k = 1; k <= 3; ++k) EXPECT_EQ(uitest::PixelAt(image, 200, k * 40), RGB(255, 255, 255));
    EXPECT_EQ(uitest::PixelAt(image, 200, 20), RGB(250, 250, 250));  // a row's own ground
}

TEST(CMyListCtrl1, PasskeyWithoutLineFeedShowsItAllInTheLowerLine) {
    ListHost<CMyListCtrl1> l(1, 60);
    l.list->SetItemText(0, 1, "only-second-line");
    const QImage image = uitest::Grab(l.list);
    auto inkRows = [&](int top, int bottom) {
        int rows = 0;
        for (int y = top; y < bottom; ++y)
            for (int x = 70; x < 350; ++x)
                if (qGray(image.pixel(x, y)) < 160) {
                    ++rows;
                    break;
                }
        return rows;
    };
    EXPECT_EQ(inkRows(0, 24), 0);  // the upper (name) line is empty
    EXPECT_GT(inkRows(25, 58), 5);
}

TEST(CMyListCtrl1, HoveredRowShowsTheBlueIcon) {
    ListHost<CMyListCtrl1> l(2, 60);
    auto iconIsBlue = [&](int row) {
        const QImage image = uitest::Grab(l.list);
        const QColor centre = image.pixelColor(5 + 15, row * 60 + 3 + 24);  // the figure
        return centre.blue() > 180 && centre.red() < 150;
    };
    EXPECT_FALSE(iconIsBlue(0));
    l.MoveTo(QPoint(200, 30));
    EXPECT_EQ(l.list->m_nOnColnum, 0);
    EXPECT_EQ(l.list->m_nOverMark, 0);  // over the text columns
    EXPECT_TRUE(iconIsBlue(0));
    l.MoveTo(QPoint(400, 30));
    EXPECT_EQ(l.list->m_nOverMark, 1);  // right of icon and text columns
}

TEST(CMyListCtrl1, TheRoundIconStandsOnItsRowsOwnGround) {
    ListHost<CMyListCtrl1> l(2, 60);
    l.MoveTo(QPoint(200, 30));
    ASSERT_EQ(l.list->m_nOnColnum, 0);
    const QImage image = uitest::Grab(l.list);
    // The icon's box is 40 x 40 at (5, 3) of its row: round, its corners
    // show the row (grey under the pointer, lighter elsewhere), never white.
    const QColor hovered(230, 230, 230), other(250, 250, 250);
    for (const QPoint corner : {QPoint(6, 4), QPoint(43, 4), QPoint(6, 41), QPoint(43, 41)}) {
        EXPECT_EQ(image.pixelColor(corner), hovered) << corner.x() << "," << corner.y();
        EXPECT_EQ(image.pixelColor(corner + QPoint(0, 60)), other)
            << corner.x() << "," << corner.y();
    }
    // Inside the circle: its own light ground.
    EXPECT_NE(image.pixelColor(12, 23), hovered);
}

TEST(CMyListCtrl1, TracksTwoHundredRows) {
    ListHost<CMyListCtrl1> l(205, 1, QSize(450, 335));
    l.MoveTo(QPoint(10, 199));
    EXPECT_EQ(l.list->m_nOnColnum, 199);
    l.MoveTo(QPoint(10, 201));
    EXPECT_EQ(l.list->m_nOnColnum, -1);
}

TEST(CMyListCtrl, ClickSelectsTheRowAndIsReportedOnRelease) {
    ListHost<CMyListCtrl> l(3, 40);
    QList<QPoint> clicks, doubleClicks;
    QObject::connect(l.list, &ReportList::clicked, [&](const QPoint& p) { clicks << p; });
    QObject::connect(l.list, &ReportList::doubleClicked,
                     [&](const QPoint& p) { doubleClicks << p; });
    QTest::mousePress(l.list, Qt::LeftButton, {}, QPoint(30, 90));
    EXPECT_EQ(l.list->GetSelectedItem(), 2);
    EXPECT_TRUE(clicks.isEmpty());
    QTest::mouseRelease(l.list, Qt::LeftButton, {}, QPoint(30, 90));
    ASSERT_EQ(clicks.size(), 1);
    EXPECT_EQ(l.list->HitTest(clicks.front()), 2);
    QTest::mouseDClick(l.list, Qt::LeftButton, {}, QPoint(30, 50));
    ASSERT_EQ(doubleClicks.size(), 1);
    EXPECT_EQ(l.list->HitTest(doubleClicks.front()), 1);

    // The selected row is drawn hovered and remembered as such.
    l.MoveTo(QPoint(30, 300));
    const QImage image = uitest::Grab(l.list);
    EXPECT_EQ(uitest::PixelAt(image, 300, 60), RGB(230, 230, 230));
    EXPECT_EQ(l.list->m_nSelectnum, 1);
}

namespace {

// What a page's click handler would read, recorded inside the handler.
struct ClickSeen {
    int selectnum, overMark, hitRow;
};

template <typename List>
void ClickHandlerReadsTheClickedRow() {
    ListHost<List> l(3, 40);
    QList<ClickSeen> seen;
    QObject::connect(l.list, &ReportList::clicked, [&](const QPoint& p) {
        seen << ClickSeen{l.list->m_nSelectnum, l.list->m_nOverMark, l.list->HitTest(p)};
    });
    struct Case {
        QPoint at;
        int row, overMark;
    };
    const int markX = l.list->GetItemRect(0).width() - 10;
    const Case cases[] = {
        {{30, 90}, 2, 0},     // first click: nothing painted as selected yet
        {{30, 10}, 0, 0},     // the row painted last as selected is 2
        {{markX, 50}, 1, 1},  // on the delete mark of row 1
        {{30, 200}, -1, 0},   // below the last row: no row at all
        {{440, 50}, -1, 0},   // right of the last column
    };
    for (const Case& c : cases) {
        // No paint between press and the handler: the row must come from the point.
        QTest::mouseClick(l.list, Qt::LeftButton, {}, c.at);
        ASSERT_FALSE(seen.isEmpty());
        EXPECT_EQ(seen.back().selectnum, c.row) << c.at.x() << "," << c.at.y();
        EXPECT_EQ(seen.back().hitRow, c.row);
        EXPECT_EQ(seen.back().overMark, c.overMark);
        uitest::Settle();  // paints now run with the new selection
        EXPECT_EQ(l.list->m_nSelectnum, c.row);
    }
}

}  // namespace

TEST(CMyListCtrl, ClickHandlerReadsTheClickedRowNotTheLastPaintedOne) {
    ClickHandlerReadsTheClickedRow<CMyListCtrl>();
}

TEST(CMyListCtrl1, ClickHandlerReadsTheClickedRowNotTheLastPaintedOne) {
    ClickHandlerReadsTheClickedRow<CMyListCtrl1>();
}

TEST(CMyListCtrl, ScrolledRowsHitWhereTheyShowAndNowhereElse) {
    ListHost<CMyListCtrl> l(40, 30);
    Wheel(l.list, -120);  // rows 0 to 3 scrolled out of sight
    int seen = -2;
    QObject::connect(l.list, &ReportList::clicked,
                     [&](const QPoint&) { seen = l.list->m_nSelectnum; });
    QTest::mouseClick(l.list, Qt::LeftButton, {}, QPoint(20, 5));
    EXPECT_EQ(seen, 4);
    // Above the list, where a scrolled-out row would lie: no row.
    EXPECT_EQ(l.list->HitTest(QPoint(20, -5)), -1);
    EXPECT_EQ(l.list->SubItemHitTest(QPoint(20, -5)).row, -1);
}

TEST(CMyListCtrl1, SubItemHitTestAndCellRectangles) {
    ListHost<CMyListCtrl1> l(2, 60);  // columns 50, 300, 60
    struct Hit {
        QPoint at;
        int row, column;
    };
    const Hit hits[] = {
        {{10, 10}, 0, 0},    {{60, 10}, 0, 1},    {{349, 119}, 1, 1},
        {{400, 70}, 1, 2},   {{420, 10}, -1, -1},  // right of the last column
        {{10, 130}, -1, -1},                       // below the last row
    };
    for (const Hit& h : hits) {
        const ReportList::SubItemHit hit = l.list->SubItemHitTest(h.at);
        EXPECT_EQ(hit.row, h.row) << h.at.x() << "," << h.at.y();
        EXPECT_EQ(hit.column, h.column) << h.at.x() << "," << h.at.y();
    }
    EXPECT_EQ(l.list->GetSubItemRect(1, 1), QRect(50, 60, 300, 60));
    EXPECT_EQ(l.list->GetSubItemRect(0, 2), QRect(350, 0, 60, 60));
    EXPECT_TRUE(l.list->GetSubItemRect(2, 0).isEmpty());
    EXPECT_TRUE(l.list->GetSubItemRect(0, 3).isEmpty());
    EXPECT_TRUE(l.list->GetSubItemRect(-1, 0).isEmpty());

    // A double click selects its row and names its cell, as the rename needs.
    ReportList::SubItemHit cell;
    int selectnum = -2;
    QObject::connect(l.list, &ReportList::doubleClicked, [&](const QPoint& p) {
        cell = l.list->SubItemHitTest(p);
        selectnum = l.list->m_nSelectnum;
    });
    QTest::mouseDClick(l.list, Qt::LeftButton, {}, QPoint(20, 80));
    EXPECT_EQ(cell.row, 1);
    EXPECT_EQ(cell.column, 0);
    EXPECT_EQ(selectnum, 1);
}
