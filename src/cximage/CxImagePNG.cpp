// PNG codec over libpng 1.6. libpng reports failures by longjmp, so
// everything that lives across the recovery point is plain data in one
// struct, and no object with a destructor is ever jumped over.
#include "cximage/CxImagePNG.h"

#include <png.h>

#include <cmath>
#include <csetjmp>
#include <cstdlib>
#include <cstring>

namespace {
// Everything that lives across the setjmp point, as plain pointers, so Cleanup can release them
// from the normal path and the error path alike.
struct PngReadState {
    png_structp png = nullptr;
    png_infop pngInfo = nullptr;
    uint8_t* row = nullptr;
    char* errorText = nullptr;  // the image's lastError buffer
};

// Feeds libpng from the CxStream given to png_set_read_fn; a short read is fatal and ends in
// ErrorCallback.
void ReadCallback(png_structp png, png_bytep data, png_size_t length) {
    CxStream* stream = static_cast<CxStream*>(png_get_io_ptr(png));
    if (stream->Read(data, 1, length) != length) png_error(png, "Read Error");
}

// The error pointer is the image's lastError, given to png_create_read_struct. The message is
// copied, truncated to 255 characters, and png_longjmp returns to the setjmp in Decode, which
// cleans up and fails.
void ErrorCallback(png_structp png, png_const_charp message) {
    char* text = static_cast<char*>(png_get_error_ptr(png));
    if (text) {
        std::strncpy(text, message ? message : "", 255);
        text[255] = 0;
    }
    png_longjmp(png, 1);
}

// Warnings are not failures and nothing may reach stderr.
void WarningCallback(png_structp, png_const_charp) {}

// PNG stores 16-bit samples big-endian: bytes 0x12 0x34 give 0x1234.
uint16_t Sample16(const uint8_t* p) {
    return uint16_t((p[0] << 8) | p[1]);
}

// Sets the alpha of the pixels this row brings (with interlacing, only those
// of the pass) from a 16-bit colour key: 0 where every sample matches it. The
// row holds big-endian samples, blue first for colour (the BGR order asked
// of libpng).
void MarkKeyedPixels(const uint8_t* row, png_uint_32 r, int pass, int passes, png_uint_32 width,
                     int channels, const png_color_16& key, uint8_t* alphaRow) {
    // With Adam7, each pass brings only some rows and, within them, some columns; all other pixels
    // keep the alpha an earlier pass set.
    if (passes > 1 && !PNG_ROW_IN_INTERLACE_PASS(r, pass)) return;
    for (png_uint_32 x = 0; x < width; x++) {
        if (passes > 1 && !PNG_COL_IN_INTERLACE_PASS(x, pass)) continue;
        // Keyed images have one or three channels of two bytes each: 2 bytes per pixel for gray, 6
        // for colour.
        const uint8_t* p = row + size_t(x) * size_t(channels) * 2;
        const bool match = channels == 1
                               ? Sample16(p) == key.gray
                               : Sample16(p) == key.blue && Sample16(p + 2) == key.green &&
                                     Sample16(p + 4) == key.red;
        // Any sample that differs from the key makes the pixel opaque.
        alphaRow[x] = match ? 0 : 255;
    }
}

// Frees the row and both libpng structures and nulls the pointers, so a second call does nothing.
void Cleanup(PngReadState* s) {
    std::free(s->row);
    s->row = nullptr;
    if (s->png) png_destroy_read_struct(&s->png, s->pngInfo ? &s->pngInfo : nullptr, nullptr);
    s->png = nullptr;
    s->pngInfo = nullptr;
}
}  // namespace

bool CxImagePNG::Decode(CxStream* stream) {
    if (!stream) return false;
    // Lives on the stack and holds only plain pointers, so nothing that needs a destructor is
    // jumped over.
    PngReadState state;
    PngReadState* s = &state;
    s->errorText = info.lastError;
    s->png =
        png_create_read_struct(PNG_LIBPNG_VER_STRING, s->errorText, ErrorCallback, WarningCallback);
    if (!s->png) {
        SetLastError("Failed to create PNG structure");
        return false;
    }
    s->pngInfo = png_create_info_struct(s->png);
    if (!s->pngInfo) {
        Cleanup(s);
        SetLastError("Failed to initialize PNG info structure");
        return false;
    }
    // Every later libpng error lands here.
    if (setjmp(png_jmpbuf(s->png))) {
        Cleanup(s);
        return false;
    }
    png_set_read_fn(s->png, stream, ReadCallback);
    png_read_info(s->png, s->pngInfo);

    const png_uint_32 width = png_get_image_width(s->png, s->pngInfo);
    const png_uint_32 height = png_get_image_height(s->png, s->pngInfo);
    const int colorType = png_get_color_type(s->png, s->pngInfo);
    const int bitDepth = png_get_bit_depth(s->png, s->pngInfo);
    const int channels = png_get_channels(s->png, s->pngInfo);
    const int pixelDepth = bitDepth * channels;

    // Header-only request: size and type are reported without reading any pixels.
    if (info.escape == -1) {
        head.biWidth = int32_t(width);
        head.biHeight = int32_t(height);
        info.type = CXIMAGE_FORMAT_PNG;
        Cleanup(s);
        return true;
    }

    uint32_t bpp;
    // Pixels are kept at no more than 8 bits per channel. Gray and palette keep depths up to 8,
    // and 16-bit gray becomes 8. Gray with alpha is 8-bit plus an alpha plane. Colour is 24-bit,
    // and RGBA's alpha also goes into the plane.
    switch (colorType) {
        case PNG_COLOR_TYPE_GRAY:
        case PNG_COLOR_TYPE_PALETTE:
            bpp = pixelDepth > 8 ? 8 : uint32_t(pixelDepth);
            break;
        case PNG_COLOR_TYPE_GRAY_ALPHA:
            bpp = 8;
            break;
        case PNG_COLOR_TYPE_RGB:
        case PNG_COLOR_TYPE_RGB_ALPHA:
            bpp = 24;
            break;
        default:
            SetLastError("unknown PNG color type");
            Cleanup(s);
            return false;
    }
    // Sizes that do not fit int32_t are refused before Create.
    if (width > 0x7FFFFFFF || height > 0x7FFFFFFF ||
        !Create(int32_t(width), int32_t(height), bpp, CXIMAGE_FORMAT_PNG)) {
        Cleanup(s);
        return false;
    }

    png_uint_32 xRes = 0, yRes = 0;
    int unit = 0;
    if (png_get_pHYs(s->png, s->pngInfo, &xRes, &yRes, &unit)) {
        // With the unit unknown, the values give only an aspect ratio but are used as DPI; values
        // above the int32_t range become 96.
        if (unit == PNG_RESOLUTION_UNKNOWN) {
            SetXDPI(xRes > 0x7FFFFFFF ? 96 : int32_t(xRes));
            SetYDPI(yRes > 0x7FFFFFFF ? 96 : int32_t(yRes));
        } else if (unit == PNG_RESOLUTION_METER) {
            SetXDPI(int32_t(std::floor(double(xRes) * 0.0254 + 0.5)));
            SetYDPI(int32_t(std::floor(double(yRes) * 0.0254 + 0.5)));
        }
    }

    png_colorp filePalette = nullptr;
    int paletteCount = 0;
    // A file palette is copied if present, and all its entries are marked important.
    if (png_get_PLTE(s->png, s->pngInfo, &filePalette, &paletteCount) && filePalette) {
        SetPaletteRgb(reinterpret_cast<const uint8_t*>(filePalette), uint32_t(paletteCount));
        SetClrImportant(uint32_t(paletteCount));
    } else if (bitDepth == 2 && colorType == PNG_COLOR_TYPE_GRAY) {
        SetPaletteColor(0, 0, 0, 0);
        SetPaletteColor(1, 85, 85, 85);
        SetPaletteColor(2, 170, 170, 170);
        SetPaletteColor(3, 255, 255, 255);
    } else {
        SetGrayPalette();
    }

    const int shift = bitDepth == 16 ? 8 : 0;
    png_bytep trnsAlpha = nullptr;
    int trnsCount = 0;
    png_color_16p trnsColor = nullptr;
    // A 16-bit colour key must match all 16 bits of a sample, which the
    // 8-bit picture no longer holds: it becomes an alpha plane, filled from
    // the full samples as they are decoded.
    bool keyAlpha = false;
    png_color_16 key{};
    // tRNS is either a colour key (gray or RGB) or a per-entry alpha table (palette); the colour
    // type and bit depth decide which branch applies.
    if (png_get_tRNS(s->png, s->pngInfo, &trnsAlpha, &trnsCount, &trnsColor)) {
        const bool keyed =
            trnsColor && (colorType == PNG_COLOR_TYPE_GRAY || colorType == PNG_COLOR_TYPE_RGB);
        if (keyed && bitDepth == 16) {
            keyAlpha = true;
            key = *trnsColor;
        } else if (colorType == PNG_COLOR_TYPE_GRAY && trnsColor) {
            // Gray key: the key value is used as the transparent palette index.
            SetTransIndex(int32_t(trnsColor->gray >> shift));
        } else if (colorType == PNG_COLOR_TYPE_PALETTE && trnsAlpha && trnsCount > 0) {
            RGBQUAD* pal = GetPalette();
            // Palette entries beyond the tRNS table stay opaque: a 2-entry table over 16 colours
            // leaves entries 2 to 15 at alpha 255.
            for (uint32_t i = 0; pal && i < head.biClrUsed; i++)
                pal[i].rgbReserved = int(i) < trnsCount ? trnsAlpha[i] : 255;
            info.alphaPaletteEnabled = true;
        } else if (colorType == PNG_COLOR_TYPE_RGB && trnsColor) {
            SetTransColor(RGBQUAD{uint8_t(trnsColor->blue >> shift),
                                  uint8_t(trnsColor->green >> shift),
                                  uint8_t(trnsColor->red >> shift), 0});
            info.transIndex = 0;  // marks the transparent colour as in use
        }
    }
    const bool alphaChannel = channels == 2 || channels == 4;
    // An alpha plane is needed both for a real alpha channel and for a 16-bit colour key.
    if ((alphaChannel || keyAlpha) && !AlphaCreate()) {
        SetLastError("can't allocate memory");
        Cleanup(s);
        return false;
    }
    // Colour rows arrive blue-green-red, the order of the picture's pixels.
    if (colorType & PNG_COLOR_MASK_COLOR) png_set_bgr(s->png);
    if (info.escape) {
        Cleanup(s);
        return false;
    }

    const size_t rowBytes = png_get_rowbytes(s->png, s->pngInfo);
    // One decoded row in libpng's layout, zeroed, with 8 bytes of slack.
    s->row = static_cast<uint8_t*>(std::calloc(rowBytes + 8, 1));
    if (!s->row) {
        SetLastError("can't allocate memory");
        Cleanup(s);
        return false;
    }
    // Returns 7 for an Adam7 file and 1 otherwise. libpng then merges each pass into the row it is
    // given, so every pass must see the row as built so far. The codec option records whether the
    // file was interlaced.
    const int passes = png_set_interlace_handling(s->png);
    SetCodecOption(passes > 1 ? 1 : 0, CXIMAGE_FORMAT_PNG);
    // Bytes per channel (2 for 16-bit, otherwise 1) and per pixel (at least 1, for packed depths).
    const size_t chanBytes = size_t(bitDepth >= 8 ? bitDepth / 8 : 1);
    const size_t pixelBytes = size_t(pixelDepth >= 8 ? pixelDepth / 8 : 1);
    // The copy never exceeds one stored row.
    const size_t copyBytes = rowBytes < info.effWidth ? rowBytes : info.effWidth;

    for (int pass = 0; pass < passes; pass++) {
        for (png_uint_32 r = 0; r < height; r++) {
            if (info.escape) {
                Cleanup(s);
                return false;
            }
            // PNG rows run top to bottom and are stored bottom-up: with height 10, row 0 goes to y
            // 9.
            const int32_t y = int32_t(height - 1 - r);
            uint8_t* dst = info.bits + size_t(y) * info.effWidth;
            if (!alphaChannel) {
                if (pass > 0) {
                    // Later passes merge into the row built so far.
                    std::memcpy(s->row, dst, copyBytes);
                    // The stored 8-bit row is spread onto the high bytes of the 16-bit layout,
                    // working from the end backwards so no byte is overwritten before it has been
                    // moved.
                    if (chanBytes == 2) {
                        for (int64_t k = int64_t(copyBytes) - 1; k >= 0; k--)
                            s->row[k * 2] = s->row[k];
                    }
                }
                png_read_row(s->png, s->row, nullptr);
                // The key test needs the full 16-bit samples, so it runs before they are reduced.
                if (keyAlpha)
                    MarkKeyedPixels(s->row, r, pass, passes, width, channels, key,
                                    alpha + size_t(y) * width);
                // Keeps the high byte of each 16-bit sample, front to back: k never exceeds 2k, so
                // reads stay ahead of writes.
                if (chanBytes == 2) {
                    const size_t samples = rowBytes / 2;
                    for (size_t k = 0; k < samples; k++) s->row[k] = s->row[k * 2];
                }
                std::memcpy(dst, s->row, copyBytes);
            } else {
                if (pass > 0) {
                    // Rebuilds libpng's interleaved row from the stored picture and the alpha
                    // plane, for libpng to merge into; for 16-bit only the high bytes are
                    // restored.
                    for (png_uint_32 x = 0; x < width; x++) {
                        uint8_t* p = s->row + x * pixelBytes;
                        if (channels == 2) {
                            p[0] = dst[x];
                            p[chanBytes] = alpha[size_t(y) * width + x];
                        } else {
                            p[0] = dst[x * 3];
                            p[chanBytes] = dst[x * 3 + 1];
                            p[2 * chanBytes] = dst[x * 3 + 2];
                            p[3 * chanBytes] = alpha[size_t(y) * width + x];
                        }
                    }
                }
                png_read_row(s->png, s->row, nullptr);
                // Splits the row: gray or blue-green-red goes into the picture, the last channel
                // into the alpha plane. For 16-bit RGBA, pixels are 8 bytes with channels at bytes
                // 0, 2, 4 and 6, so only high bytes are kept.
                for (png_uint_32 x = 0; x < width; x++) {
                    const uint8_t* p = s->row + x * pixelBytes;
                    if (channels == 2) {
                        dst[x] = p[0];
                        alpha[size_t(y) * width + x] = p[chanBytes];
                    } else {
                        dst[x * 3] = p[0];
                        dst[x * 3 + 1] = p[chanBytes];
                        dst[x * 3 + 2] = p[2 * chanBytes];
                        alpha[size_t(y) * width + x] = p[3 * chanBytes];
                    }
                }
            }
            // After the last pass only, 2-bit pixels are widened in place to 4-bit. Pixel 5 comes
            // from bits 4..5 of byte 1 and goes to the low nibble of byte 2; pixel 4 comes from
            // bits 6..7 of byte 1 and goes to the high nibble. Working backwards, each write
            // reaches only bytes or nibbles whose 2-bit pixels were already read.
            if (pass == passes - 1 && bitDepth == 2 && !alphaChannel) {
                // 2-bit pixels become 4-bit ones, from the last backwards.
                for (int64_t x = int64_t(width) - 1; x >= 0; x--) {
                    const uint8_t v = (dst[x / 4] >> (6 - 2 * (x % 4))) & 3;
                    const int nshift = 4 - 4 * int(x % 2);
                    dst[x / 2] = uint8_t((dst[x / 2] & ~(0x0F << nshift)) | (v << nshift));
                }
            }
        }
    }
    // Reads the rest of the file after the image data; with a null info pointer, chunks found
    // there are not kept.
    png_read_end(s->png, nullptr);
    Cleanup(s);
    return true;
}
