// Dialog templates give positions in dialog units. The program's templates
// use one font, so the base units are fixed: 6 pixels across, 13 down.
#pragma once

namespace tw {

constexpr int kDialogBaseUnitX = 6;
constexpr int kDialogBaseUnitY = 13;

// MulDiv(value, base, 4) and MulDiv(value, base, 8): rounded to nearest,
// halves away from zero, like the system's conversion.
int DialogUnitsToPixelsX(int units);
int DialogUnitsToPixelsY(int units);

struct DialogRect {
    int left, top, right, bottom;
};
// Converts each edge of a template rectangle.
DialogRect MapDialogRect(const DialogRect& units);

}  // namespace tw
