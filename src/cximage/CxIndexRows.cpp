/*
 * Builds rows of one byte a pixel from a CxImage. An invalid image, or one not 1, 4 or 8 bits
 * deep, gives a single zeroed row with stride 0, so every Row(y) returns it. An 8-bit image is
 * read in place at its own stride; 1- and 4-bit images are unpacked into m_unpacked.
 */
#include "cximage/CxIndexRows.h"

CxIndexRows::CxIndexRows(const CxImage& image) {
    const size_t width = image.GetWidth(), height = image.GetHeight();
    const uint32_t bpp = image.GetBpp();
    if (!image.IsValid() || (bpp != 1 && bpp != 4 && bpp != 8)) {
        // Nothing to read: every row is a row of index 0.
        m_unpacked.assign(width, 0);
        m_rows = m_unpacked.data();
        return;
    }
    if (bpp == 8) {
        m_rows = image.GetBits();
        m_stride = image.GetEffWidth();
        return;
    }
    m_unpacked.resize(width * height);
    for (size_t y = 0; y < height; y++) {
        const uint8_t* src = image.GetBits() + y * image.GetEffWidth();
        uint8_t* dst = m_unpacked.data() + y * width;
        if (bpp == 4) {
            // The high nibble is the even pixel: x = 3 reads src[1] shifted by 0.
            for (size_t x = 0; x < width; x++) dst[x] = (src[x >> 1] >> ((x & 1) ? 0 : 4)) & 0x0F;
        } else {
            for (size_t x = 0; x < width; x++) dst[x] = (src[x >> 3] >> (7 - (x & 7))) & 1;
        }
    }
    m_rows = m_unpacked.data();
    m_stride = width;
}
