// Image-file drawing.
#include "cximage/CxImageOperation.h"

#include <cerrno>
#include <cstring>

#include "runtime/KaLog.h"
#include "runtime/KaSystem.h"
#include "runtime/KaWinError.h"

// The executable's directory with a trailing slash, plus Res, so /opt/app gives /opt/app/Res. If
// KaGetExeDir reports failure, the directory is empty and the result is the relative name Res.
std::string CxImageFolder() {
    char dir[260] = {};
    if (KaGetExeDir(dir) != 0) dir[0] = 0;
    std::string folder = dir;
    if (!folder.empty() && folder.back() != '/') folder += '/';
    return folder + "Res";
}

std::string CxImagePath(const std::string& folder, const std::string& name, bool inImageFolder) {
    return inImageFolder ? folder + "/" + name : name;
}

bool CxIsPngName(const std::string& name) {
    if (name.size() < 3) return false;
    std::string tail = name.substr(name.size() - 3);
    for (char& c : tail)
        if (c >= 'a' && c <= 'z') c = char(c - 32);
    return tail == "PNG";
}

bool CxDrawPngResource(CxDeviceContext* dc, const RECT* rect, uint32_t resourceId) {
    if (!dc || !rect) return false;
    CxImage image;
    // The resource is looked up under the type string PNG and decoded only as PNG.
    if (!image.LoadResource(resourceId, "PNG", CXIMAGE_FORMAT_PNG)) return false;
    image.Draw(dc, *rect, nullptr, true);
    return true;
}

RECT CxPngTargetRect(const RECT& rect, int32_t imageWidth, int32_t imageHeight, bool fitWidth) {
    // An image with no size gives an empty rectangle at the top-left corner.
    if (imageWidth <= 0 || imageHeight <= 0) return RECT{rect.left, rect.top, rect.left, rect.top};
    const double w = imageWidth, h = imageHeight;
    const double W = rect.right - rect.left, H = rect.bottom - rect.top;
    int32_t x, y, cx, cy;
    // The image fits both ways, so it is shown at natural size, or scaled by W/w with fitWidth,
    // top-aligned and centred across. For a 200x100 rect and a 50x20 image, natural size puts x at
    // left+75; fitted, s is 4 and the image becomes 200x80 at the left edge.
    if (w <= W && h <= H) {
        const double s = fitWidth ? W / w : 1.0;
        x = rect.left + int32_t((W - double(int64_t(w * s))) / 2);
        y = rect.top;
        cx = int32_t(w * s + 0.5);
        cy = int32_t(h * s + 0.5);
    } else if (w / h <= W / H) {
        cy = int32_t(H);
        cx = int32_t((w / h) * H);
        x = rect.left + int32_t((W - cx) / 2);
        y = rect.top;
    } else {
        cx = int32_t(W);
        cy = int32_t(W / (w / h));
        x = rect.left;
        y = rect.top;
    }
    return RECT{x, y, x + cx, y + cy};
}

bool CxDrawPngFile(CxDeviceContext* dc, const RECT* rect, const std::string& path, bool fitWidth) {
    if (!dc || !rect) return false;
    CxImage image;
    // errno is cleared so that a nonzero value after a failed Load comes from the file work inside
    // it. That value is mapped to a Win32 code; otherwise the system last error is logged.
    errno = 0;
    if (!image.Load(path.c_str(), CXIMAGE_FORMAT_PNG)) {
        const uint32_t lastError = errno ? KaErrnoToWin32(errno) : KaGetLastError();
        LogPrintf(LOG_LEVEL_FAILURE, "Image", 274,
                  "CImageOperation::DrawPng()->Failed to call CxImage::Load, image name: %s, last "
                  "error: %d!",
                  path.c_str(), int(lastError));
        return false;
    }
    const RECT target =
        CxPngTargetRect(*rect, int32_t(image.GetWidth()), int32_t(image.GetHeight()), fitWidth);
    image.Draw(dc, target, nullptr, true);
    return true;
}

// The folder is computed once, at construction.
CxImageOperation::CxImageOperation() : m_folder(CxImageFolder()) {}

std::string CxImageOperation::GetFileExt(const std::string& name) {
    // Returns the text after the last dot, or an empty string when there is none: a.tar.gz gives
    // gz.
    const size_t dot = name.rfind('.');
    return dot == std::string::npos ? std::string() : name.substr(dot + 1);
}

uint32_t CxImageOperation::GetImageType(const std::string& name) {
    std::string ext = GetFileExt(name);
    for (char& c : ext)
        if (c >= 'A' && c <= 'Z') c = char(c + 32);
    // The extension is lowercased first, so PNG and png give the same type id.
    return CxImage::GetTypeIdFromName(ext.c_str());
}

int CxImageOperation::DrawImage(CxDeviceContext* dc, const RECT* rect, const std::string& name,
                                int mode) {
    // The path is always inside the image folder. The extension picks the first decoder to try,
    // and Load falls back to the others.
    const std::string path = m_folder + "/" + name;
    const uint32_t type = GetImageType(name);
    CxImage image;
    if (!image.Load(path.c_str(), type) || !image.IsValid()) {
        LogPrintf(LOG_LEVEL_FAILURE, "xImageOperation", 101,
                  "CxImageOperation::DrawImage load image error!!");
        return 0;
    }
    if (type == CXIMAGE_FORMAT_GIF) {
        // The frame count comes from the first load. The second load decodes frame count-1 into a
        // fresh image, which then replaces the first.
        const int32_t count = image.GetNumFrames();
        if (count <= 0) {
            LogPrintf(LOG_LEVEL_FAILURE, "xImageOperation", 110,
                      "CxImageOperation::DrawImage load image error, no any frame in the image!!");
            return 0;
        }
        // Decoding up to the last frame composes it as the picture itself,
        // so no frame list is kept and none can be missing.
        CxImage last;
        last.SetFrame(count - 1);
        if (!last.Load(path.c_str(), CXIMAGE_FORMAT_GIF) || !last.IsValid()) {
            LogPrintf(LOG_LEVEL_FAILURE, "xImageOperation", 101,
                      "CxImageOperation::DrawImage load image error!!");
            return 0;
        }
        image.Transfer(last);
    }
    return DrawResampled(dc, rect, image, mode);
}

int CxImageOperation::DrawResampled(CxDeviceContext* dc, const RECT* rect, CxImage& image,
                                    int mode) {
    // Returns 0 for missing arguments, an invalid image, an empty rect or a zero-sized image, and
    // 1 only when Draw succeeds.
    if (!dc || !rect || !image.IsValid()) return 0;
    const int32_t W = rect->right - rect->left, H = rect->bottom - rect->top;
    const int32_t w = int32_t(image.GetWidth()), h = int32_t(image.GetHeight());
    if (W <= 0 || H <= 0 || w <= 0 || h <= 0) return 0;
    const double ratio = double(w) / double(h);
    const double targetRatio = double(W) / double(H);
    RECT target = *rect;
    // Mode 0 when the image fits: natural size, centred both ways and not resampled, so 50x20 in
    // 200x100 lands at left+75, top+40.
    if (mode == 0 && w <= W && h <= H) {
        target.left = rect->left + (W - w) / 2;
        target.top = rect->top + (H - h) / 2;
        target.right = target.left + w;
        target.bottom = target.top + h;
    } else if (mode <= 1) {
        int32_t cx, cy;
        if (targetRatio < ratio) {
            cx = W;
            cy = int32_t(W / ratio);
            target.left = rect->left;
            target.top = rect->top + (H - cy) / 2;
        } else {
            cy = H;
            cx = int32_t(ratio * H);
            target.left = rect->left + (W - cx) / 2;
            target.top = rect->top;
        }
        // A very thin image can scale to zero pixels, and then nothing is drawn.
        if (cx <= 0 || cy <= 0) return 0;
        target.right = target.left + cx;
        target.bottom = target.top + cy;
        if (!image.Resample(cx, cy, 1)) return 0;
    } else if (mode == 2) {
        if (ratio <= targetRatio) {
            const int32_t ny = int32_t(W / ratio + 0.5);
            if (ny <= 0 || !image.Resample(W, ny, 1)) return 0;
            const int32_t offset = (ny - H) / 2;
            if (!image.Crop(0, offset, W, offset + H)) return 0;
        } else {
            const int32_t nx = int32_t(ratio * H + 0.5);
            if (nx <= 0 || !image.Resample(nx, H, 1)) return 0;
            const int32_t offset = (nx - W) / 2;
            if (!image.Crop(offset, 0, offset + W, H)) return 0;
        }
    } else {
        if (!image.Resample(W, H, 1)) return 0;
    }
    // In modes 2 and above, target is still the whole rect, which the image now matches exactly.
    return image.Draw(dc, target, nullptr, true) ? 1 : 0;
}
