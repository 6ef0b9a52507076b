// Drawing pictures from files and resources through the image library: the
// image-file drawing object with its four placement modes, and the PNG
// drawing steps the UI kit's bitmap drawing object calls.
#pragma once
#include <cstdint>
#include <string>

#include "cximage/CxDeviceContext.h"
#include "cximage/CxImage.h"

// The program's image folder: the executable's directory plus "Res".
std::string CxImageFolder();
// folder + "/" + name when inImageFolder, else the name unchanged.
std::string CxImagePath(const std::string& folder, const std::string& name, bool inImageFolder);

// A PNG resource of type "PNG", stretched over the rectangle, smoothed.
// False when no such resource exists or it does not decode.
bool CxDrawPngResource(CxDeviceContext* dc, const RECT* rect, uint32_t resourceId);
// Where a PNG file of w x h lands in `rect`: at its size (or fitted to the
// width) and centred across when it fits, else scaled down to fit, from the top.
RECT CxPngTargetRect(const RECT& rect, int32_t w, int32_t h, bool fitWidth);
// A PNG file placed by CxPngTargetRect and drawn smoothed.
bool CxDrawPngFile(CxDeviceContext* dc, const RECT* rect, const std::string& path, bool fitWidth);
// True when the name's last three characters read "PNG" in any case.
bool CxIsPngName(const std::string& name);

class CxImageOperation {
  public:
    CxImageOperation();
    virtual ~CxImageOperation() = default;

    // Loads folder/name by its extension and draws it in the given mode;
    // a GIF shows its last frame. 1 when drawn.
    int DrawImage(CxDeviceContext* dc, const RECT* rect, const std::string& name, int mode);
    // Placement modes: 0 natural size when it fits (else as 1), 1 fit,
    // 2 fill and crop, 3 and above stretch.
    int DrawResampled(CxDeviceContext* dc, const RECT* rect, CxImage& image, int mode);
    static uint32_t GetImageType(const std::string& name);
    static std::string GetFileExt(const std::string& name);
    const std::string& GetFolder() const { return m_folder; }

  private:
    std::string m_folder;
};
