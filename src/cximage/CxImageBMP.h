// BMP codec: Windows and OS/2 bitmap files and bare DIBs.
#pragma once
#include "cximage/CxImage.h"
#include "cximage/CxStream.h"

class CxImageBMP : public CxImage {
  public:
    CxImageBMP() : CxImage(CXIMAGE_FORMAT_BMP) {}
    bool Decode(CxStream* stream);

  private:
    bool DibReadBitmapInfo(CxStream* stream, BITMAPINFOHEADER* bih);
    void DecodeRle8(CxStream* stream);
    void DecodeRle4(CxStream* stream);
};
