// PNG codec over libpng.
#pragma once
#include "cximage/CxImage.h"
#include "cximage/CxStream.h"

// An image object fixed to the PNG format tag at construction, adding a Decode entry that reads
// from a stream.
class CxImagePNG : public CxImage {
  public:
    CxImagePNG() : CxImage(CXIMAGE_FORMAT_PNG) {}
    bool Decode(CxStream* stream);
};
