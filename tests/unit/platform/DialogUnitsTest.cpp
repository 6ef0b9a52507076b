/*
 * Checks the dialog-unit to pixel conversion with fixed base units, per axis and for each edge of
 * a rectangle.
 */
#include <gtest/gtest.h>

#include "platform/DialogUnits.h"

TEST(DialogUnits, ConvertsWithFixedBaseUnitsRoundingToNearest) {
    struct Case {
        int units, x, y;
    };
    // x = units * 6 / 4, y = units * 13 / 8, halves away from zero.
    const Case cases[] = {{0, 0, 0},    {1, 2, 2},    {2, 3, 3},     {3, 5, 5},
                          {4, 6, 7},    {5, 8, 8},    {8, 12, 13},   {100, 150, 163},
                          {-1, -2, -2}, {-3, -5, -5}, {-8, -12, -13}};
    // For 3 units, x is 4.5 and y is 4.875, and both round to 5. For 4 units, y is 6.5 and rounds
    // to 7. For -3, x is -4.5 and rounds to -5.
    for (const Case& c : cases) {
        EXPECT_EQ(tw::DialogUnitsToPixelsX(c.units), c.x) << c.units;
        EXPECT_EQ(tw::DialogUnitsToPixelsY(c.units), c.y) << c.units;
    }
}

TEST(DialogUnits, MapsEachEdgeOfARectangle) {
    // Left and right follow the x rule, top and bottom the y rule.
    const tw::DialogRect pixels = tw::MapDialogRect({7, 7, 57, 21});
    EXPECT_EQ(pixels.left, 11);    // 10.5 rounds up
    EXPECT_EQ(pixels.top, 11);     // 11.375
    EXPECT_EQ(pixels.right, 86);   // 85.5 rounds up
    EXPECT_EQ(pixels.bottom, 34);  // 34.125
}
