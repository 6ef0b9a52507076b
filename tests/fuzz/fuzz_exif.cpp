// The Exif parser on raw records, and the marker walk on whole files.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "cximage/CxExifReader.h"
#include "cximage/CxStream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    {
        // A record exactly as long as the input, so any read past it is caught.
        std::vector<uint8_t> record(data, data + size);
        ExifData info{};
        CxExifReader reader(&info);
        reader.ProcessExif(record.data(), record.size());
    }
    {
        CxMemoryStream stream(data, size);
        CxExifReader reader;
        reader.DecodeExif(&stream, EXIF_READ_EXIF | EXIF_READ_IMAGE);
    }
    return 0;
}
