// The packed Windows bitmap layouts the image library keeps its pixels in,
// defined with fixed-width types so that the in-memory DIB is byte for byte
// what a BMP file or a GDI call would hold.
#pragma once
#include <cstddef>
#include <cstdint>

#pragma pack(push, 1)
struct BITMAPFILEHEADER {
    uint16_t bfType;
    uint32_t bfSize;
    uint16_t bfReserved1;
    uint16_t bfReserved2;
    uint32_t bfOffBits;
};

struct BITMAPINFOHEADER {
    uint32_t biSize;
    int32_t biWidth;
    int32_t biHeight;
    uint16_t biPlanes;
    uint16_t biBitCount;
    uint32_t biCompression;
    uint32_t biSizeImage;
    int32_t biXPelsPerMeter;
    int32_t biYPelsPerMeter;
    uint32_t biClrUsed;
    uint32_t biClrImportant;
};

struct BITMAPCOREHEADER {
    uint32_t bcSize;
    uint16_t bcWidth;
    uint16_t bcHeight;
    uint16_t bcPlanes;
    uint16_t bcBitCount;
};

struct RGBQUAD {
    uint8_t rgbBlue;
    uint8_t rgbGreen;
    uint8_t rgbRed;
    uint8_t rgbReserved;
};

struct RGBTRIPLE {
    uint8_t rgbtBlue;
    uint8_t rgbtGreen;
    uint8_t rgbtRed;
};
#pragma pack(pop)

struct RECT {
    int32_t left;
    int32_t top;
    int32_t right;
    int32_t bottom;
};

// 0x00BBGGRR, as GDI's COLORREF.
using COLORREF = uint32_t;
constexpr COLORREF CxRGB(uint8_t r, uint8_t g, uint8_t b) {
    return uint32_t(r) | (uint32_t(g) << 8) | (uint32_t(b) << 16);
}

static_assert(sizeof(BITMAPFILEHEADER) == 14, "file header size");
static_assert(sizeof(BITMAPINFOHEADER) == 40, "info header size");
static_assert(sizeof(BITMAPCOREHEADER) == 12, "core header size");
static_assert(sizeof(RGBQUAD) == 4, "palette entry size");
static_assert(sizeof(RGBTRIPLE) == 3, "triple size");
static_assert(sizeof(RECT) == 16, "rect size");
static_assert(offsetof(BITMAPINFOHEADER, biSizeImage) == 20, "biSizeImage offset");
static_assert(offsetof(BITMAPINFOHEADER, biClrUsed) == 32, "biClrUsed offset");

constexpr uint32_t BI_RGB = 0;
constexpr uint32_t BI_RLE8 = 1;
constexpr uint32_t BI_RLE4 = 2;
constexpr uint32_t BI_BITFIELDS = 3;
