// Decoding speed of our BMP, GIF, JPEG and PNG decoders beside the reference
// decoders on the same files, in the same run: libpng's and libjpeg's plain
// decodes, giflib, and a memcpy of the BMP pixel data (the bound of any BMP
// read). The pictures are encoded in memory at start-up by libpng, libjpeg
// and giflib themselves. After the run each pair is printed as a ratio, ours
// / reference speed, at 256 x 256 and 1024 x 1024 (the GIF decoder's goal is
// 0.8 of giflib or better).
#include <benchmark/benchmark.h>
#include <gif_lib.h>
#include <png.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <vector>

extern "C" {
#include <jpeglib.h>
}

#include "RatioReporter.h"
#include "cximage/CxImage.h"

namespace {
using Bytes = std::vector<uint8_t>;

// A picture with smooth areas and detail, like a photo or an icon sheet.
std::vector<uint8_t> MakeRgb(int n) {
    // The picture is n*n pixels, three bytes each, with rows from top to bottom. The seed is
    // fixed, so every run and every encoder gets the same picture.
    std::vector<uint8_t> rgb(size_t(n) * n * 3);
    uint32_t seed = 12345;
    for (int y = 0; y < n; y++)
        for (int x = 0; x < n; x++) {
            // Linear congruential step. Bits 16 to 18 of the seed give a noise of 0 to 7, which is
            // added to red and green so that no area is perfectly smooth.
            seed = seed * 1103515245u + 12345u;
            const uint8_t noise = uint8_t((seed >> 16) & 7);
            uint8_t* p = &rgb[(size_t(y) * n + x) * 3];
            // Red is a horizontal ramp with bit 0x40 flipped on alternate 32 x 32 squares, like a
            // checkerboard. Adding the noise can pass 255, and storing the result in a byte wraps
            // it, e.g. 250 + 7 becomes 1.
            p[0] = uint8_t((x * 255 / n) ^ ((x / 32 + y / 32) % 2 ? 0x40 : 0)) + noise;
            p[1] = uint8_t(y * 255 / n) + noise;
            // Blue is a diagonal ramp plus a (x*y) % 64 texture. The sum can exceed 255 and wraps
            // on the store.
            p[2] = uint8_t(((x + y) * 127 / n) + ((x * y) % 64));
        }
    return rgb;
}

// Uses libpng's simplified write API in two passes. The first call, given a null buffer, only
// reports the size needed; the second writes into a buffer of that size. The resize then trims the
// vector to the bytes actually written.
Bytes EncodePng(int n, const std::vector<uint8_t>& rgb) {
    png_image image;
    std::memset(&image, 0, sizeof(image));
    image.version = PNG_IMAGE_VERSION;
    image.width = png_uint_32(n);
    image.height = png_uint_32(n);
    image.format = PNG_FORMAT_RGB;
    png_alloc_size_t size = 0;
    png_image_write_to_memory(&image, nullptr, &size, 0, rgb.data(), 0, nullptr);
    Bytes out(size);
    png_image_write_to_memory(&image, out.data(), &size, 0, rgb.data(), 0, nullptr);
    out.resize(size);
    return out;
}

// Encodes a quality-90 JPEG into a memory buffer that libjpeg allocates. Rows are fed one at a
// time from the packed RGB array, and the result is copied out before the buffer is freed.
Bytes EncodeJpeg(int n, const std::vector<uint8_t>& rgb) {
    jpeg_compress_struct cinfo;
    jpeg_error_mgr jerr;
    cinfo.err = jpeg_std_error(&jerr);
    jpeg_create_compress(&cinfo);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&cinfo, &buffer, &size);
    cinfo.image_width = JDIMENSION(n);
    cinfo.image_height = JDIMENSION(n);
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    // jpeg_set_defaults reads in_color_space and input_components, so both must be set before this
    // call.
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, 90, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    while (cinfo.next_scanline < cinfo.image_height) {
        // JSAMPROW is a non-const pointer, so the read-only source row needs a const_cast.
        JSAMPROW row = const_cast<JSAMPROW>(&rgb[size_t(cinfo.next_scanline) * n * 3]);
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    // size holds the final length only after jpeg_finish_compress. The buffer is copied first and
    // released with free afterwards.
    Bytes out(buffer, buffer + size);
    jpeg_destroy_compress(&cinfo);
    free(buffer);
    return out;
}

// giflib output callback. It appends each chunk to the Bytes vector given to EGifOpen as UserData
// and reports the whole length as written.
int GifWrite(GifFileType* gif, const GifByteType* data, int length) {
    Bytes* out = static_cast<Bytes*>(gif->UserData);
    out->insert(out->end(), data, data + length);
    return length;
}

// Writes one full-screen, non-interlaced frame of 8-bit indices into a fixed 256-colour palette,
// with 8 red levels, 8 green levels and 4 blue levels.
Bytes EncodeGif(int n, const std::vector<uint8_t>& rgb) {
    Bytes out;
    int err = 0;
    GifFileType* gif = EGifOpen(&out, GifWrite, &err);
    GifColorType colors[256];
    // Palette entry i holds red in bits 7-5, green in bits 4-2 and blue in bits 1-0, each scaled
    // toward 255. For example, i = 0xFF gives 7*36 = 252, 252, and 3*85 = 255.
    for (int i = 0; i < 256; i++)
        colors[i] = {GifByteType((i >> 5) * 36), GifByteType(((i >> 2) & 7) * 36),
                     GifByteType((i & 3) * 85)};
    ColorMapObject* map = GifMakeMapObject(256, colors);
    EGifPutScreenDesc(gif, n, n, 8, 0, map);
    EGifPutImageDesc(gif, 0, 0, n, n, false, nullptr);
    std::vector<GifPixelType> line(static_cast<size_t>(n), 0);
    for (int y = 0; y < n; y++) {
        for (int x = 0; x < n; x++) {
            const uint8_t* p = &rgb[(size_t(y) * n + x) * 3];
            // Builds the index with the same bit layout as the palette. RGB (200, 100, 30) gives
            // red 6, green 3 and blue 0, so the index is 6<<5 | 3<<2 | 0 = 204.
            line[size_t(x)] = GifPixelType((p[0] >> 5) << 5 | (p[1] >> 5) << 2 | (p[2] >> 6));
        }
        EGifPutLine(gif, line.data(), n);
    }
    // Closing writes the rest of the file through GifWrite, so out is complete only after this
    // call.
    EGifCloseFile(gif, &err);
    GifFreeMapObject(map);
    return out;
}

// Writes an uncompressed 24-bit BMP: a 14-byte file header, a 40-byte info header, then pixel rows
// starting at offset 54.
Bytes EncodeBmp(int n, const std::vector<uint8_t>& rgb) {
    // Rows are padded to whole 32-bit words. For n = 255 this gives (6120 + 31) / 32 * 4 = 768
    // bytes per row, three more than the 765 bytes of pixels.
    const uint32_t stride = ((uint32_t(n) * 24 + 31) / 32) * 4;
    const uint32_t imageSize = stride * uint32_t(n);
    Bytes out(54 + imageSize);
    BITMAPFILEHEADER bf{0x4D42, uint32_t(out.size()), 0, 0, 54};
    BITMAPINFOHEADER bih{40, n, n, 1, 24, 0, imageSize, 2835, 2835, 0, 0};
    // Copies exactly the on-disk header sizes, 14 and 40 bytes, rather than sizeof of the structs.
    std::memcpy(out.data(), &bf, 14);
    std::memcpy(out.data() + 14, &bih, 40);
    for (int y = 0; y < n; y++)
        for (int x = 0; x < n; x++) {
            // A positive height in the header means rows are stored bottom-up, so source row n-1-y
            // goes to file row y.
            const uint8_t* p = &rgb[(size_t(n - 1 - y) * n + x) * 3];
            uint8_t* d = &out[54 + size_t(y) * stride + size_t(x) * 3];
            // BMP stores each pixel in blue, green, red order.
            d[0] = p[2];
            d[1] = p[1];
            d[2] = p[0];
        }
    return out;
}

struct Files {
    Bytes png, jpeg, gif, bmp;
};

// Encodes the picture once per size on first use and keeps all four files for the rest of the run,
// so encoding never falls inside a timed loop. The returned references stay valid because
// inserting into a std::map does not move existing elements.
const Files& FilesFor(int n) {
    static std::map<int, Files> cache;
    auto it = cache.find(n);
    if (it == cache.end()) {
        const std::vector<uint8_t> rgb = MakeRgb(n);
        it = cache
                 .emplace(n, Files{EncodePng(n, rgb), EncodeJpeg(n, rgb), EncodeGif(n, rgb),
                                   EncodeBmp(n, rgb)})
                 .first;
    }
    return it->second;
}

// Shared body for our decoders. Each iteration decodes the selected member's file into a fresh
// CxImage as the given format. Every benchmark here counts n*n*3 bytes per iteration, the decoded
// RGB size, so each ratio compares time per picture.
void Ours(benchmark::State& state, const Bytes Files::*file, uint32_t type) {
    const Bytes& data = FilesFor(int(state.range(0))).*file;
    for (auto _ : state) {
        CxImage image;
        if (!image.Decode(data.data(), data.size(), type))
            state.SkipWithError(image.GetLastError());
        // Keeps the decoded pixels observable so the compiler cannot drop the decode.
        benchmark::DoNotOptimize(image.GetBits());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0) * state.range(0) * 3);
}

void BM_Ours_Png(benchmark::State& s) {
    Ours(s, &Files::png, CXIMAGE_FORMAT_PNG);
}
void BM_Ours_Jpeg(benchmark::State& s) {
    Ours(s, &Files::jpeg, CXIMAGE_FORMAT_JPG);
}
void BM_Ours_Gif(benchmark::State& s) {
    Ours(s, &Files::gif, CXIMAGE_FORMAT_GIF);
}
void BM_Ours_Bmp(benchmark::State& s) {
    Ours(s, &Files::bmp, CXIMAGE_FORMAT_BMP);
}

// libpng's simplified read, asking for BGR output. The pixel vector is reused, so it is allocated
// in the first iteration only.
void BM_Ref_Libpng(benchmark::State& state) {
    const Bytes& data = FilesFor(int(state.range(0))).png;
    std::vector<uint8_t> pixels;
    for (auto _ : state) {
        png_image image;
        std::memset(&image, 0, sizeof(image));
        image.version = PNG_IMAGE_VERSION;
        png_image_begin_read_from_memory(&image, data.data(), data.size());
        image.format = PNG_FORMAT_BGR;
        // PNG_IMAGE_SIZE depends on image.format, so it must come after the format is set.
        pixels.resize(PNG_IMAGE_SIZE(image));
        png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr);
        benchmark::DoNotOptimize(pixels.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0) * state.range(0) * 3);
}

// libjpeg's plain decode from create to destroy in each iteration, read one scanline at a time
// into a reused buffer sized from the output dimensions.
void BM_Ref_Libjpeg(benchmark::State& state) {
    const Bytes& data = FilesFor(int(state.range(0))).jpeg;
    std::vector<uint8_t> pixels;
    for (auto _ : state) {
        jpeg_decompress_struct cinfo;
        jpeg_error_mgr jerr;
        cinfo.err = jpeg_std_error(&jerr);
        jpeg_create_decompress(&cinfo);
        jpeg_mem_src(&cinfo, data.data(), data.size());
        jpeg_read_header(&cinfo, TRUE);
        jpeg_start_decompress(&cinfo);
        const size_t stride = size_t(cinfo.output_width) * cinfo.output_components;
        pixels.resize(stride * cinfo.output_height);
        while (cinfo.output_scanline < cinfo.output_height) {
            JSAMPROW row = &pixels[cinfo.output_scanline * stride];
            jpeg_read_scanlines(&cinfo, &row, 1);
        }
        jpeg_finish_decompress(&cinfo);
        jpeg_destroy_decompress(&cinfo);
        benchmark::DoNotOptimize(pixels.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0) * state.range(0) * 3);
}

// Read cursor over an encoded GIF, used by giflib's input callback.
struct MemoryReader {
    const Bytes* data;
    size_t pos;
};

// Copies at most the bytes that remain and returns that count. At the end of the data it returns
// 0.
int GifRead(GifFileType* gif, GifByteType* out, int length) {
    MemoryReader* r = static_cast<MemoryReader*>(gif->UserData);
    const size_t n = std::min(size_t(length), r->data->size() - r->pos);
    std::memcpy(out, r->data->data() + r->pos, n);
    r->pos += n;
    return int(n);
}

// DGifSlurp decodes every frame into SavedImages. EncodeGif writes a single frame, so frame 0
// holds the whole picture.
void BM_Ref_Giflib(benchmark::State& state) {
    const Bytes& data = FilesFor(int(state.range(0))).gif;
    for (auto _ : state) {
        MemoryReader reader{&data, 0};
        int err = 0;
        GifFileType* gif = DGifOpen(&reader, GifRead, &err);
        DGifSlurp(gif);
        benchmark::DoNotOptimize(gif->SavedImages[0].RasterBits);
        DGifCloseFile(gif, &err);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0) * state.range(0) * 3);
}

// Copies the bytes after the 54-byte headers, padding included, into a newly allocated vector in
// each iteration.
void BM_Ref_BmpMemcpy(benchmark::State& state) {
    const Bytes& data = FilesFor(int(state.range(0))).bmp;
    std::vector<uint8_t> pixels(data.size() - 54);
    for (auto _ : state) {
        std::vector<uint8_t> target(data.size() - 54);
        std::memcpy(target.data(), data.data() + 54, target.size());
        benchmark::DoNotOptimize(target.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0) * state.range(0) * 3);
}
}  // namespace

// range(0) is the picture's side in pixels, so each benchmark runs at 256 x 256 and 1024 x 1024.
BENCHMARK(BM_Ours_Png)->Arg(256)->Arg(1024);
BENCHMARK(BM_Ref_Libpng)->Arg(256)->Arg(1024);
BENCHMARK(BM_Ours_Jpeg)->Arg(256)->Arg(1024);
BENCHMARK(BM_Ref_Libjpeg)->Arg(256)->Arg(1024);
BENCHMARK(BM_Ours_Gif)->Arg(256)->Arg(1024);
BENCHMARK(BM_Ref_Giflib)->Arg(256)->Arg(1024);
BENCHMARK(BM_Ours_Bmp)->Arg(256)->Arg(1024);
BENCHMARK(BM_Ref_BmpMemcpy)->Arg(256)->Arg(1024);

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    // The reporter collects every result during the run. PrintRatios then pairs runs by the two
    // benchmark names in each row.
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatios("Ours / reference decoder", "reference",
                         {{"GIF / giflib", "BM_Ours_Gif", "BM_Ref_Giflib"},
                          {"PNG / libpng", "BM_Ours_Png", "BM_Ref_Libpng"},
                          {"JPEG / libjpeg", "BM_Ours_Jpeg", "BM_Ref_Libjpeg"},
                          {"BMP / memcpy", "BM_Ours_Bmp", "BM_Ref_BmpMemcpy"}});
    benchmark::Shutdown();
    return 0;
}
