// Decodes arbitrary bytes from memory as every image type and by detection.
#include <cstddef>
#include <cstdint>

#include "cximage/CxImage.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    {
        // Header-only requests for every type; pictures of more than 16
        // million pixels are legal but only slow the search down.
        for (uint32_t type = CXIMAGE_FORMAT_UNKNOWN; type <= CXIMAGE_FORMAT_PNG; type++) {
            CxImage header;
            header.SetEscape(-1);
            if (header.Decode(data, size, type) &&
                uint64_t(header.GetWidth()) * header.GetHeight() > (16u << 20))
                return 0;
        }
    }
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
    return 0;
}
