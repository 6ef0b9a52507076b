// Decode, then resample, crop, flip and draw what came out.
#include <cstddef>
#include <cstdint>

#include "cximage/CxDeviceContext.h"
#include "cximage/CxImage.h"

// The first eight input bytes are control bytes that steer every step below, and the picture to
// decode starts at data + 8, so shorter inputs are skipped.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 8) return 0;
    const uint8_t* control = data;
    const uint32_t type = control[0] % 5;
    {
        // Large pictures only slow the search down; the decode target has them.
        CxImage header;
        // A first pass with the escape set to -1 reads the size, so pictures wider or taller than
        // 160 pixels leave before the full decode.
        header.SetEscape(-1);
        if (header.Decode(data + 8, size - 8, type) &&
            (header.GetWidth() > 160 || header.GetHeight() > 160))
            return 0;
    }
    CxImage image;
    if (!image.Decode(data + 8, size - 8, type)) return 0;
    // The size is checked again on the fully decoded image.
    if (image.GetWidth() > 160 || image.GetHeight() > 160) return 0;
    // New sizes are never zero: control[1] = 100 gives 1 + 100 % 48 = 5.
    const int32_t nw = 1 + control[1] % 48, nh = 1 + control[2] % 48;
    image.Resample(nw, nh, control[3] % 4);
    // The offsets run from -2 to 47, so crops starting just outside the picture are tried; widths
    // and heights from 0 to 59.
    image.Crop(int32_t(control[4] % 50) - 2, int32_t(control[5] % 50) - 2, int32_t(control[6] % 60),
               int32_t(control[7] % 60));
    // Bit 2 of control[3] picks the flip, while its low two bits picked the resample mode.
    image.Flip(control[3] & 4, true);
    CxMemoryDC dc(64, 64);
    const RECT clip{4, 4, 60, 60};
    // The position (-8 to 31) and size (1 to 70) can run past the 64 by 64 target; bit 0 of
    // control[6] picks the 4..60 clip.
    image.Draw(&dc, int32_t(control[1] % 40) - 8, int32_t(control[2] % 40) - 8, 1 + control[4] % 70,
               1 + control[5] % 70, (control[6] & 1) ? &clip : nullptr, control[7] & 1);
    (void)image.GetPixelColorInterpolated(
        float(control[1]) / 7.0f - 3, float(control[2]) / 5.0f - 2,
        CxInterpolationMethod(1 + control[3] % 18), CxOverflowMethod(1 + control[4] % 6));
    (void)image.GetAreaColorInterpolated(5.5f, 4.5f, float(control[5] % 9), float(control[6] % 9),
                                         IM_BILINEAR, OM_REPEAT);
    return 0;
}
