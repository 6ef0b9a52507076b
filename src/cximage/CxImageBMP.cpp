// BMP codec: 1/4/8-bit (plain, RLE8, RLE4), 16/32-bit bit fields, 24-bit,
// Windows and OS/2 headers, bare DIBs and top-down files.
#include "cximage/CxImageBMP.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {
// Failures travel as a message to the end of Decode; an empty message
// keeps what Create already left in lastError.
struct BmpFailure {
    const char* message;
};

int32_t DpiFromPelsPerMeter(int32_t ppm) {
    // Converts metres to inches and rounds half up, so 3780 pels per metre gives 96.012 and then
    // 96. A zero field gives 0, which SetXDPI turns into 96.
    return int32_t(std::floor(ppm * 0.0254 + 0.5));
}
}  // namespace

bool CxImageBMP::DibReadBitmapInfo(CxStream* stream, BITMAPINFOHEADER* bih) {
    // A full 40-byte info header is read even for shorter headers; the size cases below seek back
    // or forward from there.
    if (stream->Read(bih, sizeof(BITMAPINFOHEADER), 1) == 0) return false;
    BihToHost(*bih);
    const uint64_t stride =
        ((uint64_t(bih->biBitCount) * uint64_t(uint32_t(bih->biWidth)) + 31) / 32) * 4;
    const uint64_t absHeight =
        bih->biHeight < 0 ? uint64_t(-int64_t(bih->biHeight)) : uint64_t(bih->biHeight);
    switch (bih->biSize) {
        case sizeof(BITMAPINFOHEADER):
            break;
        case 64:  // OS/2 2.x: the extra fields carry nothing we use
            // Skips the 24 bytes beyond the 40 already read, landing at the palette.
            stream->Seek(64 - 40, SEEK_CUR);
            break;
        case sizeof(BITMAPCOREHEADER): {
            BITMAPCOREHEADER core;
            // The 12-byte core header sits at the start of what was read, and its fields are
            // widened into the info layout.
            std::memcpy(&core, bih, sizeof(core));
            bih->biWidth = core.bcWidth;
            bih->biHeight = core.bcHeight;
            bih->biPlanes = core.bcPlanes;
            bih->biBitCount = core.bcBitCount;
            bih->biCompression = BI_RGB;
            bih->biSizeImage = 0;
            bih->biXPelsPerMeter = 0;
            bih->biYPelsPerMeter = 0;
            bih->biClrUsed = 0;
            bih->biClrImportant = 0;
            // Rewinds the 28 bytes read past the 12-byte header.
            stream->Seek(int64_t(sizeof(BITMAPCOREHEADER)) - int64_t(sizeof(BITMAPINFOHEADER)),
                         SEEK_CUR);
            break;
        }
        default:
            // Header sizes below 12, or between 12 and 40, are refused.
            if (bih->biSize > 12 && bih->biSize < 40) return false;
            if (bih->biSize < 12) return false;
            // Larger headers pass only with one plane, no stated colour count and a size field
            // covering stride × rows. For BI_RGB, the bytes past 40 are then skipped.
            if (uint64_t(bih->biSizeImage) >= stride * absHeight && bih->biPlanes == 1 &&
                bih->biClrUsed == 0) {
                if (bih->biCompression == BI_RGB)
                    stream->Seek(int64_t(bih->biSize) - int64_t(sizeof(BITMAPINFOHEADER)),
                                 SEEK_CUR);
            } else {
                return false;
            }
            break;
    }
    // A missing size is taken as stride × rows, so a 10-pixel 4-bit image of 3 rows gives 24.
    if (bih->biSizeImage == 0) bih->biSizeImage = uint32_t(stride * absHeight);
    // A missing colour count means a full palette: 8 bits give 256 and 4 bits give 16, while
    // deeper images get 0.
    if (bih->biClrUsed == 0) bih->biClrUsed = bih->biBitCount <= 8 ? (1u << bih->biBitCount) : 0;
    return true;
}

bool CxImageBMP::Decode(CxStream* stream) {
    if (!stream) return false;
    // The offsets in the file header count from this position, so a BMP inside a larger stream
    // still finds its pixels.
    const int64_t start = stream->Tell();
    bool topDown = false;
    try {
        BITMAPFILEHEADER bf;
        if (stream->Read(&bf, sizeof(bf), 1) == 0) throw BmpFailure{"Not a BMP"};
        bf.bfType = Ntohs(bf.bfType);
        bf.bfOffBits = Ntohl(bf.bfOffBits);
        // Data without the BMP signature is treated as a bare DIB and read again from the start.
        if (bf.bfType != 0x4D42) {
            // A bare DIB: the info header comes first, pixels right after
            // the palette.
            bf.bfOffBits = 0;
            stream->Seek(start, SEEK_SET);
        }

        BITMAPINFOHEADER bih;
        if (!DibReadBitmapInfo(stream, &bih)) throw BmpFailure{"Error reading BMP info"};
        const uint32_t compression = bih.biCompression;
        // Stored rows are bottom-up, so a top-down file is decoded as it is and flipped at the
        // end.
        if (bih.biHeight < 0) {
            topDown = true;
            // INT_MIN has no positive twin: such a file is refused by Create.
            bih.biHeight = bih.biHeight == INT32_MIN ? 0 : -bih.biHeight;
        }

        // Escape -1 reports only the width, height and type, through a special message that the
        // catch turns into success.
        if (info.escape == -1) {
            head.biWidth = bih.biWidth;
            head.biHeight = bih.biHeight;
            info.type = CXIMAGE_FORMAT_BMP;
            throw BmpFailure{"output dimensions returned"};
        }

        // Create rounds the depth, so 16 and 32 bits become a 24-bit DIB that is filled by
        // conversion below. The empty message keeps Create's own error.
        if (!Create(bih.biWidth, bih.biHeight, bih.biBitCount, CXIMAGE_FORMAT_BMP))
            throw BmpFailure{""};
        SetXDPI(DpiFromPelsPerMeter(bih.biXPelsPerMeter));
        SetYDPI(DpiFromPelsPerMeter(bih.biYPelsPerMeter));
        // Escape is checked between stages so a caller can cancel a long decode.
        if (info.escape) throw BmpFailure{"Cancelled"};

        RGBQUAD* pal = GetPalette();
        if (pal) {
            uint32_t colors = bih.biClrUsed ? bih.biClrUsed : (1u << bih.biBitCount);
            // A file claiming more colours than the palette holds is clamped to the palette size,
            // so reads stay inside the DIB.
            if (colors > head.biClrUsed) colors = head.biClrUsed;
            if (bih.biSize == sizeof(BITMAPCOREHEADER)) {
                uint8_t* raw = reinterpret_cast<uint8_t*>(pal);
                // Core palettes hold 3-byte triples. They are read into the start of the palette
                // and widened from the last entry down, because entry i's bytes 4i to 4i+3 never
                // cover any triple below it, which ends at 3i - 1 or earlier.
                stream->Read(raw, 3, colors);
                for (int64_t i = int64_t(colors) - 1; i >= 0; i--) {
                    pal[i].rgbRed = raw[i * 3 + 2];
                    pal[i].rgbGreen = raw[i * 3 + 1];
                    pal[i].rgbBlue = raw[i * 3];
                    pal[i].rgbReserved = 0;
                }
            } else {
                stream->Read(pal, 4, colors);
                // The reserved bytes are cleared in every palette entry.
                for (uint32_t i = 0; i < head.biClrUsed; i++) pal[i].rgbReserved = 0;
            }
        }
        if (info.escape) throw BmpFailure{"Cancelled"};

        auto seekToPixels = [&]() {
            // A bare DIB has offset 0, and its pixels follow the palette where the stream already
            // stands.
            if (bf.bfOffBits != 0) stream->Seek(start + int64_t(bf.bfOffBits), SEEK_SET);
        };
        switch (bih.biBitCount) {
            case 1:
            case 4:
            case 8:
                seekToPixels();
                if (compression == BI_RGB)
                    stream->Read(info.bits, head.biSizeImage, 1);
                else if (compression == BI_RLE8)
                    DecodeRle8(stream);
                else if (compression == BI_RLE4)
                    DecodeRle4(stream);
                else
                    throw BmpFailure{"compression type not supported"};
                break;
            case 16: {
                // Without bit fields, the defaults are 5 bits per channel.
                uint32_t masks[3] = {0x7C00, 0x3E0, 0x1F};
                if (compression == BI_BITFIELDS) stream->Read(masks, 4, 3);
                seekToPixels();
                // 16-bit rows are never longer than the 24-bit rows they
                // become, so the pixel area holds them and converts in place.
                const size_t bytes = size_t((head.biWidth + 1) / 2) * 4 * size_t(head.biHeight);
                stream->Read(info.bits, bytes, 1);
                BitfieldsToRgb(info.bits, Ntohl(masks[0]), Ntohl(masks[1]), Ntohl(masks[2]), 16);
                break;
            }
            case 24:
                seekToPixels();
                if (compression != BI_RGB) throw BmpFailure{"unknown compression"};
                stream->Read(info.bits, head.biSizeImage, 1);
                break;
            case 32: {
                // 32-bit pixels do not fit in the 24-bit rows, so they are read into a separate
                // buffer first.
                uint32_t masks[3] = {0xFF0000, 0xFF00, 0xFF};
                if (compression == BI_BITFIELDS) stream->Read(masks, 4, 3);
                seekToPixels();
                if (compression != BI_RGB && compression != BI_BITFIELDS)
                    throw BmpFailure{"unknown compression"};
                const size_t bytes = size_t(head.biWidth) * size_t(head.biHeight) * 4;
                uint8_t* buffer = static_cast<uint8_t*>(std::calloc(bytes, 1));
                if (!buffer) throw BmpFailure{"can't allocate memory"};
                stream->Read(buffer, 4, size_t(head.biWidth) * size_t(head.biHeight));
                if (compression == BI_RGB) {
                    // Plain 32-bit data keeps its fourth byte as the alpha plane.
                    if (AlphaCreate()) {
                        bool anyAlpha = false;
                        const size_t n = size_t(head.biWidth) * size_t(head.biHeight);
                        for (size_t i = 0; i < n; i++) {
                            alpha[i] = buffer[i * 4 + 3];
                            anyAlpha |= alpha[i] != 0;
                        }
                        // When the fourth byte is zero everywhere, the plane is not kept as read
                        // but passed to AlphaInvert.
                        if (!anyAlpha) AlphaInvert();
                    }
                }
                BitfieldsToRgb(buffer, Ntohl(masks[0]), Ntohl(masks[1]), Ntohl(masks[2]), 32);
                std::free(buffer);
                break;
            }
            // Other depths read no pixels; Create rounded them up and calloc left the pixels zero.
            default:
                break;
        }
    } catch (const BmpFailure& failure) {
        // A non-empty message replaces lastError, the special dimensions message included.
        if (failure.message[0]) SetLastError(failure.message);
        if (info.escape == -1 && !std::strcmp(failure.message, "output dimensions returned"))
            return true;
        return false;
    }
    // The flip runs only on success, and it flips the alpha plane but not the selection.
    if (topDown) Flip(false, true);
    return true;
}

void CxImageBMP::DecodeRle8(CxStream* stream) {
    // Every write is checked against the row and the stride; whatever a
    // file says beyond them is read and dropped.
    const int64_t width = info.effWidth;
    // Rows count from the bottom, as stored, and x runs over the padded stride, not just the
    // width.
    const int64_t height = head.biHeight;
    int64_t x = 0, y = 0;
    uint8_t status = 0, second = 0;
    while (stream->Read(&status, 1, 1) == 1) {
        if (status == 0) {
            if (stream->Read(&second, 1, 1) != 1) return;
            // 00 00 ends a line, 00 01 ends the bitmap and 00 02 moves by two unsigned bytes.
            // Larger second bytes start an absolute run.
            if (second == 0) {
                x = 0;
                y++;
            } else if (second == 1) {
                return;
            } else if (second == 2) {
                uint8_t delta[2];
                if (stream->Read(delta, 1, 2) != 2) return;
                x += delta[0];
                y += delta[1];
            } else {
                for (uint32_t i = 0; i < second; i++) {
                    uint8_t v;
                    if (stream->Read(&v, 1, 1) != 1) return;
                    if (y < height && x < width) info.bits[y * width + x] = v;
                    x++;
                }
                // Absolute runs are padded to an even byte count, so a 3-byte run is followed by
                // one pad byte.
                if (second & 1) {
                    uint8_t pad;
                    stream->Read(&pad, 1, 1);
                }
            }
        } else {
            uint8_t v;
            if (stream->Read(&v, 1, 1) != 1) return;
            // An encoded run repeats one byte, so 03 05 writes three pixels of index 5.
            for (uint32_t i = 0; i < status; i++) {
                if (y < height && x < width) info.bits[y * width + x] = v;
                x++;
            }
        }
    }
}

void CxImageBMP::DecodeRle4(CxStream* stream) {
    const int64_t width = info.effWidth;
    const int64_t height = head.biHeight;
    int64_t x = 0, y = 0;
    bool lowNibble = false;
    auto put = [&](uint8_t pixel) {
        if (y < height && x < width) {
            uint8_t& b = info.bits[y * width + x];
            // The high nibble comes first and clears the low one. The next pixel is ORed into the
            // low nibble, and only then does x move to the next byte.
            b = lowNibble ? uint8_t(b | (pixel & 0x0F)) : uint8_t((pixel & 0x0F) << 4);
        }
        if (lowNibble) x++;
        lowNibble = !lowNibble;
    };
    uint8_t status = 0, second = 0;
    while (stream->Read(&status, 1, 1) == 1) {
        if (status == 0) {
            if (stream->Read(&second, 1, 1) != 1) return;
            if (second == 0) {
                x = 0;
                y++;
                lowNibble = false;
            } else if (second == 1) {
                return;
            } else if (second == 2) {
                uint8_t delta[2];
                if (stream->Read(delta, 1, 2) != 2) return;
                // Deltas count pixels, two per byte, so 5 moves x by 2 bytes without changing the
                // nibble position.
                x += delta[0] / 2;
                y += delta[1];
            } else {
                uint8_t data;
                if (stream->Read(&data, 1, 1) != 1) return;
                for (uint32_t i = 0; i < second; i++) {
                    put((i & 1) ? (data & 0x0F) : (data >> 4));
                    // A new data byte is read after every second nibble, except after the last
                    // one.
                    if ((i & 1) && i + 1 < second && stream->Read(&data, 1, 1) != 1) return;
                }
                // Runs pad to an even byte count. Runs of 2 or 5 nibbles use an odd number of
                // bytes and take a pad byte; a run of 3 nibbles uses 2 bytes and takes none.
                if (((second + 1) & 2) == 2) {
                    uint8_t pad;
                    stream->Read(&pad, 1, 1);
                }
            }
        } else {
            uint8_t data;
            if (stream->Read(&data, 1, 1) != 1) return;
            // The two nibbles of one byte alternate, so 05 12 gives 1, 2, 1, 2, 1.
            for (uint32_t i = 0; i < status; i++) put((i & 1) ? (data & 0x0F) : (data >> 4));
        }
    }
}
