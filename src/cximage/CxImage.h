// The in-memory image: one packed DIB (header, palette, bottom-up rows padded
// to 4 bytes), optional 8-bit alpha and selection planes, optional decoded
// animation frames and the info block that the codecs read and fill.
#pragma once
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "cximage/CxWinTypes.h"

class CxStream;
class CxDeviceContext;

// Ids double as indices into ImageInfo::codecOptions. UNKNOWN is 0, which GetCodecOption replaces
// by the image's own type.
enum CxImageType : uint32_t {
    CXIMAGE_FORMAT_UNKNOWN = 0,
    CXIMAGE_FORMAT_BMP = 1,
    CXIMAGE_FORMAT_GIF = 2,
    CXIMAGE_FORMAT_JPG = 3,
    CXIMAGE_FORMAT_PNG = 4,
};
// This is one past the highest id, giving codecOptions a slot for each id from 0 to 4.
constexpr uint32_t CMAX_IMAGE_FORMATS = 5;

// Upper bound of one image's DIB block, in bytes.
constexpr uint64_t CXIMAGE_MAX_MEMORY = 268435456;

// Overflow methods: what a coordinate outside the image stands for.
enum CxOverflowMethod {
    OM_COLOR = 1,
    OM_BACKGROUND = 2,
    OM_TRANSPARENT = 3,
    OM_WRAP = 4,
    OM_REPEAT = 5,
    OM_MIRROR = 6,
};

// Interpolation methods of GetPixelColorInterpolated.
enum CxInterpolationMethod {
    IM_NEAREST_NEIGHBOUR = 1,
    IM_BILINEAR = 2,
    IM_BSPLINE = 3,
    IM_BICUBIC = 4,
    IM_BICUBIC2 = 5,
    IM_LANCZOS = 6,
    IM_BOX = 7,
    IM_HERMITE = 8,
    IM_HAMMING = 9,
    IM_SINC = 10,
    IM_BLACKMAN = 11,
    IM_BESSEL = 12,
    IM_GAUSSIAN = 13,
    IM_QUADRATIC = 14,
    IM_MITCHELL = 15,
    IM_CATROM = 16,
    IM_HANNING = 17,
    IM_POWER = 18,
};

struct CxPointF {
    float x = 0;
    float y = 0;
};

struct CxRectF {
    CxPointF botLeft;
    CxPointF topRight;
    CxRectF() = default;
    CxRectF(float x1, float y1, float x2, float y2) : botLeft{x1, y1}, topRight{x2, y2} {}
    // Width and Height are signed differences, negative when the corners are swapped.
    float Width() const { return topRight.x - botLeft.x; }
    float Height() const { return topRight.y - botLeft.y; }
    float Surface() const { return Width() * Height(); }
    CxPointF Center() const {
        return {(topRight.x + botLeft.x) * 0.5f, (topRight.y + botLeft.y) * 0.5f};
    }
    CxRectF CrossSection(const CxRectF& r) const;
};

// Copy, CopyInfo, Transfer and ShareFrom copy this block whole with memcpy, so every field must
// stay trivially copyable; Startup zeroes it before setting its defaults.
struct ImageInfo {
    // Bytes per stored row, padded to a multiple of 4 and set by Create.
    uint32_t effWidth;
    // Points to the first pixel byte inside dib, just past the header and the palette.
    uint8_t* bits;
    // When non-null, this image is a ghost sharing that image's planes, and Destroy, DestroyFrames
    // and Transfer refuse to act.
    class CxImage* sharedFrom;
    class CxImage* parent;
    uint32_t type;
    // SetLastError keeps at most 255 characters plus the terminator.
    char lastError[256];
    int32_t progress;
    // The value -1 asks the BMP decoder for dimensions only; any other non-zero value cancels
    // decoding between stages.
    int32_t escape;
    int32_t transIndex;
    RGBQUAD transColor;
    // Defaults to 90, and GetJpegQuality rounds it half up, so 89.6 reads as 90.
    float quality;
    uint8_t jpegScale;
    int32_t frame;
    // Beside a frames array this counts the array's entries. Copy, CopyInfo and Transfer keep the
    // count paired with the array, and SetFrameCount sets it only when there is no array.
    int32_t numFrames;
    uint32_t frameDelay;
    // Defaults to 96, and SetXDPI replaces values below 1 by 96.
    int32_t xDpi;
    int32_t yDpi;
    RECT selectionBox;
    uint8_t alphaMax;
    bool alphaPaletteEnabled;
    bool enabled;
    int32_t xOffset;
    int32_t yOffset;
    // One slot per type id; ids that resolve to no known type use slot 0.
    uint32_t codecOptions[CMAX_IMAGE_FORMATS];
    RGBQUAD lastColor;
    uint8_t lastColorIndex;
    bool lastColorValid;
    // The number of entries in layers, each one deleted by Destroy.
    int32_t numLayers;
    uint32_t flags;
    uint8_t disposal;
    bool getAllFrames;
    // Startup sets this to true; Ntohs, Ntohl and BihToHost swap bytes only when it is false.
    bool littleEndianHost;
};

// Owns its DIB, planes, layers and frames unless sharedFrom marks it as a ghost, in which case it
// only borrows another image's pointers.
class CxImage {
  public:
    explicit CxImage(uint32_t imageType = CXIMAGE_FORMAT_UNKNOWN);
    CxImage(int32_t width, int32_t height, uint32_t bpp, uint32_t imageType = 0);
    CxImage(const CxImage& src, bool copyPixels = true, bool copySelection = true,
            bool copyAlpha = true);
    // Copying goes through the copy constructor or Copy. A memberwise assignment would leave two
    // images freeing the same blocks.
    CxImage& operator=(const CxImage&) = delete;
    virtual ~CxImage();

    // ---- life
    bool Destroy();
    bool DestroyFrames();
    void* Create(int32_t width, int32_t height, uint32_t bpp, uint32_t imageType = 0);
    void Copy(const CxImage& src, bool copyPixels = true, bool copySelection = true,
              bool copyAlpha = true);
    void CopyInfo(const CxImage& src);
    bool Transfer(CxImage& from, bool transferFrames = true);
    void ShareFrom(CxImage* from);

    // ---- loading (CxImageLoad.cpp)
    bool Load(const char* fileName, uint32_t imageType = 0);
    bool Load(const char16_t* fileName, uint32_t imageType = 0);
    bool LoadResource(uint32_t resourceId, const char* resourceType, uint32_t imageType);
    bool Decode(FILE* file, uint32_t imageType);
    bool Decode(CxStream* stream, uint32_t imageType);
    bool Decode(const uint8_t* buffer, size_t size, uint32_t imageType);

    // ---- accessors
    uint32_t GetWidth() const { return uint32_t(head.biWidth); }
    uint32_t GetHeight() const { return uint32_t(head.biHeight); }
    uint32_t GetBpp() const { return head.biBitCount; }
    uint32_t GetEffWidth() const { return info.effWidth; }
    uint32_t GetType() const { return info.type; }
    void* GetDIB() const { return dib; }
    // Becomes true once Create has allocated a DIB; a ghost reports its owner's block.
    bool IsValid() const { return dib != nullptr; }
    uint32_t GetSize() const;
    uint8_t* GetBits(uint32_t row = 0) const;
    bool IsInside(int32_t x, int32_t y) const;
    // Create sets biClrUsed to 0 for 24-bit images, so only 1-, 4- and 8-bit images count as
    // indexed.
    bool IsIndexed() const { return head.biClrUsed != 0; }
    // Four bytes per entry, so 256 colours take 1024 bytes.
    uint32_t GetPaletteSize() const { return head.biClrUsed * sizeof(RGBQUAD); }
    uint32_t GetNumColors() const { return head.biClrUsed; }
    int32_t GetNumFrames() const { return info.numFrames; }
    void SetFrame(int32_t frame) { info.frame = frame; }
    // Ignored while a frames array exists, so the count cannot drift from that array.
    void SetFrameCount(int32_t count) {
        if (!frames) info.numFrames = count;
    }
    int32_t GetFrameIndex() const { return info.frame; }
    void SetDisposalMethod(uint8_t disposal) { info.disposal = disposal; }
    uint8_t GetDisposalMethod() const { return info.disposal; }
    void SetDecodeAllFrames(bool all) { info.getAllFrames = all; }
    CxImage* GetFrame(int32_t n) const;
    uint32_t GetFrameDelay() const { return info.frameDelay; }
    int32_t GetTransIndex() const { return info.transIndex; }
    int32_t GetXDPI() const { return info.xDpi; }
    int32_t GetYDPI() const { return info.yDpi; }
    int32_t GetJpegQuality() const { return int32_t(info.quality + 0.5f); }
    void SetJpegQuality(float q) { info.quality = q; }
    uint8_t GetJpegScale() const { return info.jpegScale; }
    void SetJpegScale(uint8_t scale) { info.jpegScale = scale; }
    const char* GetLastError() const { return info.lastError; }
    void SetLastError(const char* text);
    int32_t GetEscape() const { return info.escape; }
    void SetEscape(int32_t escape) { info.escape = escape; }
    int32_t GetProgress() const { return info.progress; }
    uint8_t AlphaGetMax() const { return info.alphaMax; }
    void AlphaSetMax(uint8_t max) { info.alphaMax = max; }
    bool AlphaPaletteIsEnabled() const { return info.alphaPaletteEnabled; }
    void AlphaPaletteEnable(bool enable = true) { info.alphaPaletteEnabled = enable; }
    bool IsEnabled() const { return info.enabled; }
    void Enable(bool enable = true) { info.enabled = enable; }
    const ImageInfo& GetInfo() const { return info; }
    const BITMAPINFOHEADER& GetHeader() const { return head; }
    // Changes only head; the header copy inside the DIB and all buffers keep their old size.
    void SetHeaderSize(int32_t width, int32_t height) {
        head.biWidth = width;
        head.biHeight = height;
    }
    void SetType(uint32_t imageType) { info.type = imageType; }

    // ---- transparency, resolution, options
    void SetTransIndex(int32_t index);
    void SetTransColor(RGBQUAD rgb);
    RGBQUAD GetTransColor() const;
    void SetXDPI(int32_t dpi);
    void SetYDPI(int32_t dpi);
    uint32_t GetCodecOption(uint32_t imageType = 0) const;
    bool SetCodecOption(uint32_t option, uint32_t imageType = 0);
    // Ids below CMAX_IMAGE_FORMATS map to themselves and any other id maps to 0.
    static uint32_t GetTypeIndexFromId(uint32_t id);
    static uint32_t GetTypeIdFromName(const char16_t* ext);
    static uint32_t GetTypeIdFromName(const char* ext);

    // ---- palette
    RGBQUAD* GetPalette() const;
    RGBQUAD GetPaletteColor(uint8_t index) const;
    void SetPaletteColor(uint8_t index, uint8_t r, uint8_t g, uint8_t b, uint8_t alpha = 0);
    void SetPaletteColor(uint8_t index, RGBQUAD color);
    void SetPalette(const RGBQUAD* palette, uint32_t count);
    void SetPalette(const RGBTRIPLE* rgb, uint32_t count);
    void SetPaletteRgb(const uint8_t* rgb, uint32_t count);
    void SetPalette(uint32_t count, const uint8_t* r, const uint8_t* g = nullptr,
                    const uint8_t* b = nullptr);
    void SetGrayPalette();
    bool IsGrayScale() const;
    void SetClrImportant(uint32_t count);
    uint8_t GetNearestIndex(RGBQUAD color);

    // ---- pixels (y = 0 is the bottom row as stored)
    uint8_t GetPixelIndex(int32_t x, int32_t y) const;
    void SetPixelIndex(int32_t x, int32_t y, uint8_t index);
    RGBQUAD GetPixelColor(int32_t x, int32_t y, bool getAlpha = true) const;
    void SetPixelColor(int32_t x, int32_t y, RGBQUAD color, bool setAlpha = false);
    void SetPixelColor(int32_t x, int32_t y, COLORREF color);
    uint8_t BlindGetPixelIndex(int32_t x, int32_t y) const;
    RGBQUAD BlindGetPixelColor(int32_t x, int32_t y, bool getAlpha = true) const;
    void BlindSetPixelIndex(int32_t x, int32_t y, uint8_t index);
    void BlindSetPixelColor(int32_t x, int32_t y, RGBQUAD color, bool setAlpha = false);
    uint8_t* GetPixelPointer(int32_t x, int32_t y) const;
    void Clear(uint8_t value = 0);
    void RGBtoBGR(uint8_t* buffer, uint32_t length) const;
    void BitfieldsToRgb(const uint8_t* src, uint32_t redMask, uint32_t greenMask, uint32_t blueMask,
                        uint8_t bpp);

    // ---- byte order (identity on this little-endian host)
    uint16_t Ntohs(uint16_t v) const;
    uint32_t Ntohl(uint32_t v) const;
    void BihToHost(BITMAPINFOHEADER& bih) const;

    // ---- alpha and selection
    bool AlphaCreate();
    void AlphaDelete();
    bool AlphaIsValid() const { return alpha != nullptr; }
    uint8_t AlphaGet(int32_t x, int32_t y) const;
    uint8_t BlindAlphaGet(int32_t x, int32_t y) const;
    void AlphaSet(int32_t x, int32_t y, uint8_t a);
    bool AlphaSet(const CxImage& from);
    uint8_t* AlphaGetPointer(int32_t x = 0, int32_t y = 0) const;
    void AlphaInvert();
    bool AlphaFlip();
    bool SelectionIsValid() const { return selection != nullptr; }
    bool SelectionCreate();
    bool SelectionDelete();
    bool SelectionFlip();
    uint8_t* SelectionGetPointer() const { return selection; }

    // ---- transformations (CxImageTransform.cpp, CxImageInterpolate.cpp)
    bool Resample(int32_t newWidth, int32_t newHeight, int32_t mode = 1, CxImage* dest = nullptr);
    bool Crop(const RECT& rect, CxImage* dest = nullptr);
    bool Crop(int32_t left, int32_t top, int32_t right, int32_t bottom, CxImage* dest = nullptr);
    bool Flip(bool flipSelection = false, bool flipAlpha = true);
    void OverflowCoordinates(int32_t& x, int32_t& y, CxOverflowMethod method) const;
    void OverflowCoordinates(float& x, float& y, CxOverflowMethod method) const;
    RGBQUAD GetPixelColorWithOverflow(int32_t x, int32_t y, CxOverflowMethod method = OM_BACKGROUND,
                                      const RGBQUAD* replacement = nullptr) const;
    RGBQUAD GetPixelColorInterpolated(float x, float y, CxInterpolationMethod method = IM_BILINEAR,
                                      CxOverflowMethod overflow = OM_BACKGROUND,
                                      const RGBQUAD* replacement = nullptr) const;
    RGBQUAD GetAreaColorInterpolated(float xc, float yc, float w, float h,
                                     CxInterpolationMethod method,
                                     CxOverflowMethod overflow = OM_BACKGROUND,
                                     const RGBQUAD* replacement = nullptr) const;
    static void AddAveragingCont(RGBQUAD const& color, float weight, float& r, float& g, float& b,
                                 float& a);
    static float KernelValue(CxInterpolationMethod method, float t);

    // ---- drawing (CxImageDraw.cpp)
    long Draw(CxDeviceContext* dc, const RECT& rect, const RECT* clip = nullptr,
              bool smooth = false);
    long Draw(CxDeviceContext* dc, int32_t x, int32_t y, int32_t cx = -1, int32_t cy = -1,
              const RECT* clip = nullptr, bool smooth = false);

  protected:
    // Nulls every pointer and sets info to its defaults. The constructors call it before anything
    // else touches the members.
    void Startup(uint32_t imageType);
    void Bitfield2Rgb16(const uint8_t* src, uint32_t redMask, uint32_t greenMask,
                        uint32_t blueMask);
    void Bitfield2Rgb32(const uint8_t* src, uint32_t redMask, uint32_t greenMask,
                        uint32_t blueMask);
    RGBQUAD InterpolateBilinear(float x, float y, CxOverflowMethod overflow,
                                const RGBQUAD* replacement) const;
    RGBQUAD InterpolateKernel(float x, float y, CxInterpolationMethod method,
                              CxOverflowMethod overflow, const RGBQUAD* replacement) const;
    bool ResampleInto(CxImage& out, int32_t newWidth, int32_t newHeight, int32_t mode);
    // Stretching, with `scale` source pixels to one destination pixel: the
    // destination pixel `d` is sampled at the centre of the source span it
    // covers (source pixel n spans n..n+1), so the first and the last source
    // rows and columns weigh alike and a framed picture keeps all four sides.
    static float SpanCentre(int64_t d, float scale) { return (float(d) + 0.5f) * scale; }
    // The source pixel, of `size`, that a position falls in.
    static int32_t SourcePixel(float position, int32_t size) {
        // Clamps into 0 to size - 1: position -0.3 floors to -1 and gives 0, and 10.2 in a size of
        // 10 gives 9. At scale 2, destination pixel 3 is sampled at 7.0, which is source pixel 7.
        return std::min(size - 1, std::max(0, int32_t(std::floor(position))));
    }

    // A single block from calloc holding the header, the palette and the pixels, released by
    // Destroy with free.
    void* dib = nullptr;
    BITMAPINFOHEADER head{};
    ImageInfo info{};
    // Holds width × height unpadded bytes from malloc, or null.
    uint8_t* selection = nullptr;
    uint8_t* alpha = nullptr;
    // Arrays of owned images, sized by info.numLayers and info.numFrames and deleted element by
    // element.
    CxImage** layers = nullptr;
    CxImage** frames = nullptr;

    friend class CxImageGIF;
};
