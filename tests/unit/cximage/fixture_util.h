// Helpers of the image-library tests: fixture files, expected RGBA dumps and
// the canonical RGBA view of a decoded image.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "cximage/CxImage.h"

struct RgbaPicture {
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint8_t> pixels;  // RGBA, top row first
};

std::string FixturePath(const std::string& name);
std::vector<uint8_t> ReadFixture(const std::string& name);
bool LoadRgbaDump(const std::string& name, RgbaPicture* out);

// What a viewer sees: colours through the palette, alpha from the alpha
// plane, palette alpha, or the transparent index or colour.
RgbaPicture CanonicalRgba(const CxImage& image);

// Largest per-channel difference; -1 when the sizes differ.
int MaxChannelDifference(const RgbaPicture& a, const RgbaPicture& b);
