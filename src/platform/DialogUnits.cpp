/*
 * Converts dialog units to pixels with the fixed base units. MapDialogRect converts left and right
 * with X and top and bottom with Y.
 */
#include "platform/DialogUnits.h"

#include <cstdint>
#include <cstdlib>

namespace tw {
namespace {

int MulDivRounded(int value, int numerator, int denominator) {
    const int64_t product = static_cast<int64_t>(value) * numerator;
    const int64_t half = denominator / 2;
    // Example: X of 3 gives 18 / 4 = 4.5, which rounds to (18 + 2) / 4 = 5. X of -3 gives -5.
    const int64_t magnitude = (std::llabs(product) + half) / denominator;
    return static_cast<int>(product < 0 ? -magnitude : magnitude);
}

}  // namespace

int DialogUnitsToPixelsX(int units) {
    return MulDivRounded(units, kDialogBaseUnitX, 4);
}
int DialogUnitsToPixelsY(int units) {
    return MulDivRounded(units, kDialogBaseUnitY, 8);
}

DialogRect MapDialogRect(const DialogRect& units) {
    return {DialogUnitsToPixelsX(units.left), DialogUnitsToPixelsY(units.top),
            DialogUnitsToPixelsX(units.right), DialogUnitsToPixelsY(units.bottom)};
}

}  // namespace tw
