// Life of the image object: creation, copies, transfer and sharing.
#include "cximage/CxImage.h"

#include <climits>
#include <cstdlib>
#include <cstring>

// Pels per metre of a resolution, kept inside the header field's range.
static int32_t PelsPerMeter(int32_t dpi) {
    // The dpi is multiplied by the inches in a metre and rounded half up, so 96 dpi gives 3779.53
    // + 0.5, truncated to 3780. Values past the int32 range saturate instead of overflowing the
    // cast.
    const double ppm = dpi * 39.37007874015748 + 0.5;
    return ppm >= 2147483647.0 ? INT32_MAX : int32_t(ppm);
}

CxImage::CxImage(uint32_t imageType) {
    Startup(imageType);
}

CxImage::CxImage(int32_t width, int32_t height, uint32_t bpp, uint32_t imageType) {
    Startup(imageType);
    // Startup must come first: Create calls Destroy, which reads sharedFrom and frees the plane
    // pointers, so these must already be null.
    Create(width, height, bpp, imageType);
}

CxImage::CxImage(const CxImage& src, bool copyPixels, bool copySelection, bool copyAlpha) {
    Startup(src.GetType());
    Copy(src, copyPixels, copySelection, copyAlpha);
}

CxImage::~CxImage() {
    // Destroy leaves the frame list alone, hence the separate call. On a ghost both calls return
    // false and free nothing.
    DestroyFrames();
    Destroy();
}

void CxImage::Startup(uint32_t imageType) {
    dib = nullptr;
    selection = nullptr;
    alpha = nullptr;
    layers = nullptr;
    frames = nullptr;
    std::memset(&head, 0, sizeof(head));
    std::memset(&info, 0, sizeof(info));
    info.type = imageType;
    info.quality = 90.0f;
    info.alphaMax = 255;
    // -1 means there is no transparent palette index, so GetTransColor reports transColor.
    info.transIndex = -1;
    info.enabled = true;
    info.littleEndianHost = true;
    SetXDPI(96);
    SetYDPI(96);
}

void CxImage::SetLastError(const char* text) {
    // At most 255 bytes are copied and the terminator is forced, so a longer text is cut. A null
    // text stores an empty message.
    std::strncpy(info.lastError, text ? text : "", sizeof(info.lastError) - 1);
    info.lastError[sizeof(info.lastError) - 1] = 0;
}

bool CxImage::Destroy() {
    // A ghost (see ShareFrom) only borrows its pointers, so it frees nothing and reports false.
    // Create and Transfer stop when this returns false.
    if (info.sharedFrom) return false;
    if (layers) {
        for (int32_t i = 0; i < info.numLayers; i++) delete layers[i];
        delete[] layers;
        layers = nullptr;
        info.numLayers = 0;
    }
    // The planes come from malloc or calloc, hence free. Free of null does nothing, so an image
    // without planes passes through.
    std::free(selection);
    selection = nullptr;
    std::free(alpha);
    alpha = nullptr;
    std::free(dib);
    dib = nullptr;
    return true;
}

bool CxImage::DestroyFrames() {
    if (info.sharedFrom) return false;
    if (frames) {
        for (int32_t i = 0; i < info.numFrames; i++) delete frames[i];
        delete[] frames;
        frames = nullptr;
        info.numFrames = 0;
    }
    return true;
}

void* CxImage::Create(int32_t width, int32_t height, uint32_t bpp, uint32_t imageType) {
    // This frees the previous DIB, planes and layers but not the frames. On a ghost, Create fails
    // at once.
    if (!Destroy()) return nullptr;
    // Negative sizes are refused as well as zero: a negative value would
    // otherwise turn into a huge unsigned count further down.
    if (width <= 0 || height <= 0) {
        SetLastError("CxImage::Create : width and height must be greater than zero");
        return nullptr;
    }
    // Depths snap up to 1, 4, 8 or 24: 2 becomes 4, and 16 and 32 become 24.
    if (bpp <= 1)
        bpp = 1;
    else if (bpp <= 4)
        bpp = 4;
    else if (bpp <= 8)
        bpp = 8;
    else
        bpp = 24;

    // Every size in 64 bits, and the limit checked against the block that is
    // really allocated, so no product can wrap into a small allocation.
    const uint64_t effWidth = ((uint64_t(width) * bpp + 31) / 32) * 4;
    // Rows pad to 32 bits. For 10 pixels at 4 bits, (40 + 31) / 32 gives 2 words, so 8 bytes. With
    // height 3 the pixels take 24 bytes, plus 64 of palette and 40 of header, 128 in all.
    const uint64_t imageBytes = effWidth * uint64_t(height);
    const uint32_t colors = bpp == 1 ? 2 : bpp == 4 ? 16 : bpp == 8 ? 256 : 0;
    const uint64_t total =
        sizeof(BITMAPINFOHEADER) + uint64_t(colors) * sizeof(RGBQUAD) + imageBytes;
    // Passing this check also keeps the uint32_t casts of imageBytes and effWidth below from
    // truncating.
    if (total > CXIMAGE_MAX_MEMORY) {
        SetLastError("CXIMAGE_MAX_MEMORY exceeded");
        return nullptr;
    }

    std::memset(&head, 0, sizeof(head));
    head.biSize = sizeof(BITMAPINFOHEADER);
    head.biWidth = width;
    head.biHeight = height;
    head.biPlanes = 1;
    head.biBitCount = uint16_t(bpp);
    head.biCompression = BI_RGB;
    head.biSizeImage = uint32_t(imageBytes);
    head.biClrUsed = colors;
    // Resolution comes from info, so a DPI set before Create carries into the new header.
    head.biXPelsPerMeter = PelsPerMeter(info.xDpi);
    head.biYPelsPerMeter = PelsPerMeter(info.yDpi);
    info.effWidth = uint32_t(effWidth);
    info.type = imageType;

    // Zero-filled: pixels an RLE gap or a short file never reaches show
    // black, never what the heap held before.
    dib = std::calloc(1, size_t(total));
    if (!dib) {
        SetLastError("CxImage::Create can't allocate memory");
        return nullptr;
    }
    std::memcpy(dib, &head, sizeof(head));
    // Pixels follow the header and the palette. In the 4-bit example, bits sits at offset 104.
    info.bits = static_cast<uint8_t*>(dib) + sizeof(BITMAPINFOHEADER) + GetPaletteSize();
    info.selectionBox = RECT{width, 0, 0, height};
    return dib;
}

void CxImage::Copy(const CxImage& src, bool copyPixels, bool copySelection, bool copyAlpha) {
    // A ghost source is not deep-copied: this image becomes a ghost of src itself.
    if (src.info.sharedFrom) {
        ShareFrom(const_cast<CxImage*>(&src));
        return;
    }
    if (&src == this) return;
    // Dropping the borrowed pointers and sharedFrom makes the Destroy inside Create free nothing
    // that belongs to the owner.
    if (info.sharedFrom) {
        // A ghost owns nothing: forget the borrowed planes, never free them.
        dib = nullptr;
        selection = nullptr;
        alpha = nullptr;
        layers = nullptr;
        frames = nullptr;
        info.sharedFrom = nullptr;
        info.numFrames = 0;
        info.numLayers = 0;
    }
    // The source may be one of this image's own frames: Create below destroys
    // the DIB and planes but not the frame list, so it survives.
    // The frame count belongs to our own frame list, whatever the source says.
    const int32_t ownFrames = info.numFrames;
    // Everything in info comes from src, lastError, options and DPI included. sharedFrom is then
    // cleared so the copy owns what it allocates.
    std::memcpy(&info, &src.info, sizeof(info));
    std::memcpy(&head, &src.head, sizeof(head));
    info.sharedFrom = nullptr;
    if (frames) info.numFrames = ownFrames;
    // A source without a DIB leaves this image empty but carrying src's header and info.
    if (!src.dib) {
        Destroy();
        return;
    }
    if (!Create(src.head.biWidth, src.head.biHeight, src.head.biBitCount, src.info.type)) return;
    if (copyPixels && dib && src.dib) {
        // Equal size and depth make both blocks GetSize bytes long, so header, palette and pixels
        // copy in one move.
        std::memcpy(dib, src.dib, GetSize());
    } else if (dib && src.dib) {
        // Otherwise only the palette is copied, limited to the smaller of the two palettes and to
        // 256 entries. The pixels stay zero from calloc.
        uint32_t n =
            GetPaletteSize() < src.GetPaletteSize() ? GetPaletteSize() : src.GetPaletteSize();
        if (n > 256 * sizeof(RGBQUAD)) n = 256 * sizeof(RGBQUAD);
        if (n) std::memcpy(GetPalette(), src.GetPalette(), n);
    }
    // Selection and alpha hold one unpadded byte per pixel, so 10 × 3 pixels take 30 bytes.
    const size_t planeSize = size_t(head.biWidth) * size_t(head.biHeight);
    if (copySelection && src.selection) {
        std::free(selection);
        selection = static_cast<uint8_t*>(std::malloc(planeSize));
        if (selection) std::memcpy(selection, src.selection, planeSize);
    }
    if (copyAlpha && src.alpha) {
        std::free(alpha);
        alpha = static_cast<uint8_t*>(std::malloc(planeSize));
        if (alpha) std::memcpy(alpha, src.alpha, planeSize);
    }
}

void CxImage::CopyInfo(const CxImage& src) {
    // Only an image without a DIB accepts the info, since bits and effWidth must describe the DIB
    // actually held.
    if (dib != nullptr) return;
    const int32_t ownFrames = info.numFrames;
    std::memcpy(&info, &src.info, sizeof(info));
    info.sharedFrom = nullptr;
    if (frames) info.numFrames = ownFrames;
}

bool CxImage::Transfer(CxImage& from, bool transferFrames) {
    if (!Destroy()) return false;
    // The frame count always describes the frame array it sits beside, so a
    // count never outlives or outgrows its array.
    const int32_t ownFrames = info.numFrames;
    const int32_t fromFrames = from.info.numFrames;
    std::memcpy(&head, &from.head, sizeof(head));
    // sharedFrom is copied too, so taking from a ghost makes this image a ghost of the same owner.
    std::memcpy(&info, &from.info, sizeof(info));
    dib = from.dib;
    selection = from.selection;
    alpha = from.alpha;
    layers = from.layers;
    if (transferFrames) {
        // Restoring our own count first lets DestroyFrames delete exactly our frames before from's
        // array and count replace them.
        info.numFrames = ownFrames;
        DestroyFrames();
        frames = from.frames;
        info.numFrames = fromFrames;
        from.frames = nullptr;
    } else if (frames) {
        info.numFrames = ownFrames;
    }
    // from ends as an empty image whose pointers are null, so its destructor frees nothing now
    // held here.
    std::memset(&from.head, 0, sizeof(from.head));
    std::memset(&from.info, 0, sizeof(from.info));
    // Frames left with from keep their count after the wipe.
    if (from.frames) from.info.numFrames = fromFrames;
    from.dib = nullptr;
    from.selection = nullptr;
    from.alpha = nullptr;
    from.layers = nullptr;
    return true;
}

void CxImage::ShareFrom(CxImage* from) {
    // Null and self are ignored. Sharing with itself would free the very planes it is about to
    // borrow.
    if (!from || from == this) return;
    // What this image owned is released first, so nothing leaks.
    DestroyFrames();
    Destroy();
    std::memcpy(&head, &from->head, sizeof(head));
    std::memcpy(&info, &from->info, sizeof(info));
    dib = from->dib;
    selection = from->selection;
    alpha = from->alpha;
    layers = from->layers;
    frames = from->frames;
    // From here on Destroy, DestroyFrames and Transfer refuse to act, so from must outlive this
    // ghost.
    info.sharedFrom = from;
}

uint32_t CxImage::GetSize() const {
    // For the 10 × 3 four-bit example this is 128 bytes.
    return uint32_t(head.biSize + head.biSizeImage + GetPaletteSize());
}

uint8_t* CxImage::GetBits(uint32_t row) const {
    if (!dib) return nullptr;
    if (row == 0) return info.bits;
    // Row r starts r strides past row 0, which is the bottom row. In the example, row 2 is bits +
    // 16. Rows at or past the height give null.
    if (row < uint32_t(head.biHeight)) return info.bits + size_t(row) * info.effWidth;
    return nullptr;
}

bool CxImage::IsInside(int32_t x, int32_t y) const {
    return x >= 0 && y >= 0 && x < head.biWidth && y < head.biHeight;
}

CxImage* CxImage::GetFrame(int32_t n) const {
    if (!frames || info.numFrames <= 0) return nullptr;
    // A negative n picks the last frame: with 4 frames, -1 gives frames[3].
    if (n < 0) n = info.numFrames - 1;
    if (n >= info.numFrames) return nullptr;
    return frames[n];
}

void CxImage::SetTransIndex(int32_t index) {
    // Indices at or past the palette size become 0. A 24-bit image has no palette, so 5 becomes 0
    // while -1 stays -1.
    info.transIndex = index < int32_t(head.biClrUsed) ? index : 0;
}

void CxImage::SetTransColor(RGBQUAD rgb) {
    rgb.rgbReserved = 0;
    info.transColor = rgb;
}

RGBQUAD CxImage::GetTransColor() const {
    if (head.biBitCount < 24 && info.transIndex >= 0)
        return GetPaletteColor(uint8_t(info.transIndex));
    return info.transColor;
}

void CxImage::SetXDPI(int32_t dpi) {
    // Values below 1, such as a zero resolution read from a file, fall back to 96.
    if (dpi < 1) dpi = 96;
    info.xDpi = dpi;
    head.biXPelsPerMeter = PelsPerMeter(dpi);
    // The header copy inside the DIB is kept equal to head.
    if (dib) static_cast<BITMAPINFOHEADER*>(dib)->biXPelsPerMeter = head.biXPelsPerMeter;
}

void CxImage::SetYDPI(int32_t dpi) {
    if (dpi < 1) dpi = 96;
    info.yDpi = dpi;
    head.biYPelsPerMeter = PelsPerMeter(dpi);
    if (dib) static_cast<BITMAPINFOHEADER*>(dib)->biYPelsPerMeter = head.biYPelsPerMeter;
}

uint32_t CxImage::GetCodecOption(uint32_t imageType) const {
    uint32_t index = GetTypeIndexFromId(imageType);
    // Unknown and out-of-range ids fall back to the image's own type. Either way the index stays
    // below 5, inside codecOptions.
    if (index == 0) index = GetTypeIndexFromId(info.type);
    return info.codecOptions[index];
}

bool CxImage::SetCodecOption(uint32_t option, uint32_t imageType) {
    uint32_t index = GetTypeIndexFromId(imageType);
    if (index == 0) index = GetTypeIndexFromId(info.type);
    info.codecOptions[index] = option;
    return true;
}

uint32_t CxImage::GetTypeIndexFromId(uint32_t id) {
    return id < CMAX_IMAGE_FORMATS ? id : 0;
}

template <typename Ch>
static uint32_t TypeIdFromExt(const Ch* ext) {
    if (!ext) return 0;
    // Only the first three characters count, lowercased, so JPEG reads as jpe and jfif as jfi,
    // both JPG. A two-letter name keeps a zero and matches nothing.
    char low[4] = {0, 0, 0, 0};
    for (int i = 0; i < 3 && ext[i]; i++) {
        const uint32_t c = uint32_t(ext[i]);
        // Codes of 128 and up, wide characters included, become '?', which no known extension
        // contains.
        low[i] = (c >= 'A' && c <= 'Z') ? char(c + 32) : (c < 128 ? char(c) : '?');
    }
    if (!std::strcmp(low, "bmp")) return CXIMAGE_FORMAT_BMP;
    if (!std::strcmp(low, "jpg") || !std::strcmp(low, "jpe") || !std::strcmp(low, "jfi"))
        return CXIMAGE_FORMAT_JPG;
    if (!std::strcmp(low, "gif")) return CXIMAGE_FORMAT_GIF;
    if (!std::strcmp(low, "png")) return CXIMAGE_FORMAT_PNG;
    return CXIMAGE_FORMAT_UNKNOWN;
}

uint32_t CxImage::GetTypeIdFromName(const char16_t* ext) {
    return TypeIdFromExt(ext);
}
uint32_t CxImage::GetTypeIdFromName(const char* ext) {
    return TypeIdFromExt(ext);
}

uint16_t CxImage::Ntohs(uint16_t v) const {
    // A big-endian host swaps the bytes, so 0x1234 becomes 0x3412.
    return info.littleEndianHost ? v : uint16_t((v >> 8) | (v << 8));
}

uint32_t CxImage::Ntohl(uint32_t v) const {
    return info.littleEndianHost ? v : __builtin_bswap32(v);
}

void CxImage::BihToHost(BITMAPINFOHEADER& bih) const {
    // Little-endian hosts, which Startup assumes, need no conversion.
    if (info.littleEndianHost) return;
    bih.biSize = Ntohl(bih.biSize);
    bih.biWidth = int32_t(Ntohl(uint32_t(bih.biWidth)));
    bih.biHeight = int32_t(Ntohl(uint32_t(bih.biHeight)));
    bih.biPlanes = Ntohs(bih.biPlanes);
    bih.biBitCount = Ntohs(bih.biBitCount);
    bih.biCompression = Ntohl(bih.biCompression);
    bih.biSizeImage = Ntohl(bih.biSizeImage);
    bih.biXPelsPerMeter = int32_t(Ntohl(uint32_t(bih.biXPelsPerMeter)));
    bih.biYPelsPerMeter = int32_t(Ntohl(uint32_t(bih.biYPelsPerMeter)));
    bih.biClrUsed = Ntohl(bih.biClrUsed);
    bih.biClrImportant = Ntohl(bih.biClrImportant);
}
