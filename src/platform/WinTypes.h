// The few Win32 value types that the user-interface code keeps by name, so
// that colours and message arguments read the same as in the rest of the
// program. A COLORREF holds 0x00BBGGRR: red in the low byte.
#pragma once
#include <cstdint>

using UINT = uint32_t;
using WPARAM = uintptr_t;
using LPARAM = intptr_t;
using LRESULT = intptr_t;
using COLORREF = uint32_t;

constexpr UINT WM_USER = 0x0400;
constexpr UINT WM_CLOSE = 0x0010;

// Dialog results and the ids of the buttons that give them.
constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;

constexpr COLORREF RGB(int r, int g, int b) {
    return static_cast<COLORREF>((r & 0xFF) | ((g & 0xFF) << 8) | ((b & 0xFF) << 16));
}
constexpr int GetRValue(COLORREF c) {
    return static_cast<int>(c & 0xFF);
}
constexpr int GetGValue(COLORREF c) {
    return static_cast<int>((c >> 8) & 0xFF);
}
constexpr int GetBValue(COLORREF c) {
    return static_cast<int>((c >> 16) & 0xFF);
}
