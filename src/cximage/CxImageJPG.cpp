// JPEG codec over libjpeg. libjpeg reports failures by longjmp, so the
// decompressor, its source manager and the error manager live in one plain
// struct and no object with a destructor is jumped over. Nothing libjpeg
// says reaches stderr: messages land in the image's lastError.
#include "cximage/CxImageJPG.h"

#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>

extern "C" {
#include <jerror.h>
#include <jpeglib.h>
}

namespace {
// Bytes asked of the stream per refill; the source buffer is allocated at this size and
// FillInputBuffer never requests more.
constexpr size_t kSourceBuffer = 4096;

// The error manager with its jump target: pub comes first, so the pointer libjpeg keeps in
// cinfo->err can be cast back to the whole struct in ErrorExit.
struct JpegErrorManager {
    jpeg_error_mgr pub;
    jmp_buf jump;
    char* text;  // the image's lastError
};

// The source manager: pub comes first, so cinfo->src casts back to it. The stream and buffer feed
// libjpeg, and startOfFile tells an empty stream from one that was cut short.
struct JpegSource {
    jpeg_source_mgr pub;
    CxStream* stream;
    JOCTET* buffer;
    bool startOfFile;
};

// Everything alive across the setjmp point, kept in one heap block. Being calloc'd, created starts
// false and source.buffer null, so the recovery path can free both wherever the failure came from.
struct JpegDecodeState {
    jpeg_decompress_struct cinfo;
    JpegErrorManager error;
    JpegSource source;
    bool created;
};

// Replaces libjpeg's fatal-error exit: it formats the message into the image's lastError and jumps
// back to the setjmp in Decode, which frees the state and returns false.
void ErrorExit(j_common_ptr cinfo) {
    JpegErrorManager* err = reinterpret_cast<JpegErrorManager*>(cinfo->err);
    char message[JMSG_LENGTH_MAX] = {};
    (*cinfo->err->format_message)(cinfo, message);
    // At most 255 characters are kept and a terminator is forced at index 255, so text must hold
    // 256 bytes.
    std::strncpy(err->text, message, 255);
    err->text[255] = 0;
    longjmp(err->jump, 1);
}

// Drops every message libjpeg would print, including warnings such as the premature end of file
// raised in FillInputBuffer.
void OutputMessage(j_common_ptr) {}

// libjpeg calls this when reading starts; the flag makes a zero-byte first read an error rather
// than a truncated file.
void InitSource(j_decompress_ptr cinfo) {
    reinterpret_cast<JpegSource*>(cinfo->src)->startOfFile = true;
}

boolean FillInputBuffer(j_decompress_ptr cinfo) {
    JpegSource* src = reinterpret_cast<JpegSource*>(cinfo->src);
    // Reads up to kSourceBuffer bytes; a short count near the end of the stream is passed on as it
    // is.
    size_t n = src->stream->Read(src->buffer, 1, kSourceBuffer);
    if (n == 0) {
        // Nothing was read at all: ERREXIT goes through ErrorExit and does not return.
        if (src->startOfFile) ERREXIT(cinfo, JERR_INPUT_EMPTY);
        WARNMS(cinfo, JWRN_JPEG_EOF);
        // A short file ends in a fake end-of-image marker; what was not
        // there decodes as libjpeg fills it.
        src->buffer[0] = 0xFF;
        src->buffer[1] = JPEG_EOI;
        n = 2;
    }
    // libjpeg consumes from next_input_byte and calls back when bytes_in_buffer reaches zero.
    src->pub.next_input_byte = src->buffer;
    src->pub.bytes_in_buffer = n;
    src->startOfFile = false;
    // TRUE tells libjpeg that data is ready; this source never suspends.
    return TRUE;
}

// Skips marker data, refilling as often as needed. With 100 bytes buffered and count 5000, it
// drops those 100 (4900 left), then a full 4096-byte refill (804 left), then advances 804 into the
// next refill.
void SkipInputData(j_decompress_ptr cinfo, long count) {
    JpegSource* src = reinterpret_cast<JpegSource*>(cinfo->src);
    // libjpeg may pass zero or negative counts; these skip nothing.
    if (count <= 0) return;
    while (count > long(src->pub.bytes_in_buffer)) {
        count -= long(src->pub.bytes_in_buffer);
        FillInputBuffer(cinfo);
    }
    src->pub.next_input_byte += count;
    src->pub.bytes_in_buffer -= size_t(count);
}

// Nothing to release here: Decode frees the buffer itself.
void TermSource(j_decompress_ptr) {}

// A resolution from Exif may be any float: out-of-range values count as none.
int32_t DpiFrom(double v) {
    // 300.0 gives 300; 0.5, 2e6 or a NaN give 96.
    return (v >= 1 && v < 1.0e6) ? int32_t(v) : 96;
}

// Rounds half up: 299.72 gives 300, 299.4 gives 299.
int32_t RoundDpi(double v) {
    return int32_t(std::floor(v + 0.5));
}
}  // namespace

// The Exif record reads as all zeros until a decode fills it.
CxImageJPG::CxImageJPG() : CxImage(CXIMAGE_FORMAT_JPG) {
    std::memset(&m_exifInfo, 0, sizeof(m_exifInfo));
}

// Deletes the reader that DecodeExif created last; deleting null does nothing.
CxImageJPG::~CxImageJPG() {
    delete m_exif;
}

// Replaces any earlier reader and zeroes the record, then parses Exif from the current stream
// position and seeks back there. The JPEG decoder therefore reads the same bytes from the same
// start. Returns whether an Exif block was found.
bool CxImageJPG::DecodeExif(CxStream* stream) {
    delete m_exif;
    std::memset(&m_exifInfo, 0, sizeof(m_exifInfo));
    m_exif = new CxExifReader(&m_exifInfo);
    const int64_t position = stream->Tell();
    m_exif->DecodeExif(stream, EXIF_READ_EXIF);
    stream->Seek(position, SEEK_SET);
    return m_exifInfo.IsExif;
}

bool CxImageJPG::Decode(CxStream* stream) {
    if (!stream) return false;
    // Exif is read first and leaves the stream where it was; its resolution is used below unless
    // it is absent or zero.
    const bool hasExif = DecodeExif(stream);

    // calloc zeroes the flag and the pointers that the recovery path tests.
    JpegDecodeState* s = static_cast<JpegDecodeState*>(std::calloc(1, sizeof(JpegDecodeState)));
    if (!s) {
        SetLastError("can't allocate memory");
        return false;
    }
    // Starts from libjpeg's standard handlers, then replaces the fatal-error and output hooks, so
    // failures jump back here and nothing is printed.
    s->cinfo.err = jpeg_std_error(&s->error.pub);
    s->error.pub.error_exit = ErrorExit;
    s->error.pub.output_message = OutputMessage;
    s->error.text = info.lastError;
    // Reached again with a nonzero value from ErrorExit, from a failed Create and from
    // cancellation; it frees whatever exists and fails.
    if (setjmp(s->error.jump)) {
        if (s->created) jpeg_destroy_decompress(&s->cinfo);
        std::free(s->source.buffer);
        std::free(s);
        return false;
    }
    jpeg_create_decompress(&s->cinfo);
    // created is set only after the create call, so the handler never destroys a decompressor that
    // was never set up.
    s->created = true;
    s->source.buffer = static_cast<JOCTET*>(std::malloc(kSourceBuffer));
    // On failure ERREXIT jumps to the handler, where freeing the null buffer does nothing.
    if (!s->source.buffer) ERREXIT(&s->cinfo, JERR_OUT_OF_MEMORY);
    s->source.stream = stream;
    s->source.pub.init_source = InitSource;
    s->source.pub.fill_input_buffer = FillInputBuffer;
    s->source.pub.skip_input_data = SkipInputData;
    // Restart-marker recovery uses libjpeg's own default routine.
    s->source.pub.resync_to_restart = jpeg_resync_to_restart;
    s->source.pub.term_source = TermSource;
    s->cinfo.src = &s->source.pub;
    // With TRUE, a stream that holds only tables and no image is a fatal error.
    jpeg_read_header(&s->cinfo, TRUE);

    const uint32_t options = GetCodecOption(CXIMAGE_FORMAT_JPG);
    if (options & DECODE_GRAYSCALE) s->cinfo.out_color_space = JCS_GRAYSCALE;
    // For quantised output the JPEG quality setting serves as the colour count, clamped to 8..256:
    // quality 5 gives 8, and 300 gives 256.
    if (options & DECODE_QUANTIZE) {
        s->cinfo.quantize_colors = TRUE;
        int colors = GetJpegQuality();
        s->cinfo.desired_number_of_colors = colors < 8 ? 8 : (colors > 256 ? 256 : colors);
    }
    // The stored dither mode is cast straight to libjpeg's enum.
    if (options & DECODE_DITHER) s->cinfo.dither_mode = J_DITHER_MODE(m_ditherMode);
    if (options & DECODE_ONEPASS) s->cinfo.two_pass_quantize = FALSE;
    if (options & DECODE_NOSMOOTH) s->cinfo.do_fancy_upsampling = FALSE;
#ifdef JCS_EXTENSIONS
    // libjpeg-turbo hands colour rows over in the DIB's blue-green-red order
    // itself, which spares the swap pass after decoding.
    if (s->cinfo.out_color_space == JCS_RGB && !s->cinfo.quantize_colors)
        s->cinfo.out_color_space = JCS_EXT_BGR;
#endif
    // libjpeg-turbo reads a denominator of 0 as doubling: 0 means full size,
    // and only the power-of-two reductions are offered.
    unsigned scale = info.jpegScale;
    // Any other value, 0 included, means full size: jpegScale 3 decodes at 1/1, and 4 at 1/4.
    if (scale != 2 && scale != 4 && scale != 8) scale = 1;
    s->cinfo.scale_num = 1;
    s->cinfo.scale_denom = scale;

    // Header-only request: reports the scaled output size without decoding pixels, so 1000x600 at
    // scale 4 reports 250x150.
    if (info.escape == -1) {
        jpeg_calc_output_dimensions(&s->cinfo);
        head.biWidth = int32_t(s->cinfo.output_width);
        head.biHeight = int32_t(s->cinfo.output_height);
        info.type = CXIMAGE_FORMAT_JPG;
        jpeg_destroy_decompress(&s->cinfo);
        std::free(s->source.buffer);
        std::free(s);
        return true;
    }

    // After this call output_components is final: 1 for grayscale or quantised output, 3 for
    // colour, 4 for four-channel output.
    jpeg_start_decompress(&s->cinfo);
    const int components = s->cinfo.output_components;
    // The picture gets 8 bits per component, so 1 component gives 8 and 3 give 24. A failure
    // leaves through the handler, so the state is still freed.
    if (!Create(int32_t(s->cinfo.output_width), int32_t(s->cinfo.output_height),
                uint32_t(8 * components), CXIMAGE_FORMAT_JPG)) {
        longjmp(s->error.jump, 1);
    }

    // The Exif resolution wins when present: Xresolution divided by ResolutionUnit, where any
    // result outside 1 up to a million becomes 96.
    if (hasExif && m_exifInfo.Xresolution != 0 && m_exifInfo.ResolutionUnit != 0) {
        SetXDPI(DpiFrom(double(m_exifInfo.Xresolution) / m_exifInfo.ResolutionUnit));
        if (m_exifInfo.Yresolution != 0)
            SetYDPI(DpiFrom(double(m_exifInfo.Yresolution) / m_exifInfo.ResolutionUnit));
    } else if (!hasExif || m_exifInfo.Xresolution == 0 || m_exifInfo.ResolutionUnit == 0) {
        // JFIF density: unit 2 is dots per centimetre and is turned into dots per inch (118 gives
        // 299.72, rounded to 300). Any other nonzero unit is taken as it is.
        const unsigned unit = s->cinfo.density_unit;
        if (unit == 2) {
            SetXDPI(RoundDpi(s->cinfo.X_density * 2.54));
            SetYDPI(RoundDpi(s->cinfo.Y_density * 2.54));
        } else if (unit != 0) {
            SetXDPI(s->cinfo.X_density);
            SetYDPI(s->cinfo.Y_density);
        } else if (s->cinfo.X_density && s->cinfo.Y_density) {
            SetYDPI(int32_t(double(info.xDpi) * s->cinfo.Y_density / s->cinfo.X_density));
        }
    }

    // Grayscale output becomes 8-bit indexed with a 256-entry gray ramp.
    if (s->cinfo.out_color_space == JCS_GRAYSCALE) {
        SetGrayPalette();
        head.biClrUsed = 256;
    } else if (s->cinfo.quantize_colors && GetPalette()) {
        // libjpeg's colormap has one row per output colour component, so a gray map has only
        // map[0]; at most 256 entries fit the palette.
        const int n = s->cinfo.actual_number_of_colors;
        JSAMPARRAY map = s->cinfo.colormap;
        for (int i = 0; i < n && i < 256; i++) {
            if (components == 1 || s->cinfo.out_color_components == 1)
                SetPaletteColor(uint8_t(i), map[0][i], map[0][i], map[0][i]);
            else
                SetPaletteColor(uint8_t(i), map[0][i], map[1][i], map[2][i]);
        }
    }

    // A scratch row for the four-channel path only. It lives in libjpeg's image pool and goes away
    // with jpeg_destroy_decompress.
    const size_t rowBytes = size_t(s->cinfo.output_width) * size_t(components);
    JSAMPARRAY buffer = (*s->cinfo.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&s->cinfo),
                                                      JPOOL_IMAGE, JDIMENSION(rowBytes), 1);
    // Four components without quantisation need a conversion pass; every other output is written
    // straight into the picture.
    const bool cmyk = components == 4 && !s->cinfo.quantize_colors;
    // JPEG scanlines run top to bottom. They are written starting from the row GetBits gives for
    // GetHeight()-1, stepping back effWidth bytes each time.
    uint8_t* dst = GetBits(GetHeight() - 1);
    while (s->cinfo.output_scanline < s->cinfo.output_height) {
        // Any nonzero escape cancels; the message goes into lastError before the jump.
        if (info.escape) {
            SetLastError("Cancelled");
            longjmp(s->error.jump, 1);
        }
        if (!cmyk) {
            // Straight into the picture's row: one copy fewer.
            JSAMPROW row = dst;
            jpeg_read_scanlines(&s->cinfo, &row, 1);
            dst -= info.effWidth;
            continue;
        }
        jpeg_read_scanlines(&s->cinfo, buffer, 1);
        {
            const uint8_t* src = buffer[0];
            for (JDIMENSION x = 0; x < s->cinfo.output_width; x++) {
                // Each of the first three samples is scaled by the fourth over 255 and stored in
                // reverse order: (200, 100, 50, 128) gives 25, 50, 100.
                const unsigned k = src[3];
                dst[x * 3 + 0] = uint8_t(src[2] * k / 255);
                dst[x * 3 + 1] = uint8_t(src[1] * k / 255);
                dst[x * 3 + 2] = uint8_t(src[0] * k / 255);
                src += 4;
            }
        }
        dst -= info.effWidth;
    }
    // Reads on to the end-of-image marker; this is reached only when every scanline was read.
    jpeg_finish_decompress(&s->cinfo);
    // Plain JCS_RGB output arrives red first and is swapped row by row into the picture's
    // blue-first order.
    if (components == 3 && !s->cinfo.quantize_colors && s->cinfo.out_color_space == JCS_RGB) {
        for (uint32_t y = 0; y < GetHeight(); y++)
            RGBtoBGR(info.bits + size_t(y) * info.effWidth, 3 * GetWidth());
    }
    jpeg_destroy_decompress(&s->cinfo);
    std::free(s->source.buffer);
    std::free(s);
    return true;
}
