// The palette indices of an indexed image as rows of one byte a pixel,
// whatever its depth: inner loops read plain bytes instead of calling a
// pixel accessor for every pixel.
#pragma once
#include <cstdint>
#include <vector>

#include "cximage/CxImage.h"

class CxIndexRows {
  public:
    // The image must stay alive and unchanged while its rows are read.
    explicit CxIndexRows(const CxImage& image);

    // Row y as stored (0 = bottom row), GetWidth() bytes.
    const uint8_t* Row(int32_t y) const { return m_rows + size_t(y) * m_stride; }

  private:
    // An 8-bit image is read in place; 1- and 4-bit images are unpacked once.
    std::vector<uint8_t> m_unpacked;
    const uint8_t* m_rows = nullptr;
    size_t m_stride = 0;
};
