// Decodes arbitrary bytes from memory as every image type and by detection.
#include <cstddef>
#include <cstdint>

#include "cximage/CxImage.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    for (uint32_t type = CXIMAGE_FORMAT_UNKNOWN; type <= CXIMAGE_FORMAT_PNG; type++) {
        CxImage image;
        // Every frame of an animation, to reach the frame-keeping paths.
        image.SetDecodeAllFrames(size > 0 && (data[size - 1] & 1));
        image.SetFrame(size > 1 ? data[size - 2] % 4 : 0);
        if (image.Decode(data, size, type)) {
            (void)image.GetPixelColor(0, 0);
            (void)image.GetFrame(-1);
        }
    }
    CxImage header;
    header.SetEscape(-1);
    header.Decode(data, size, CXIMAGE_FORMAT_UNKNOWN);
    return 0;
}
