// JPEG codec over libjpeg (62 interface), with the Exif reader for the
// resolution and camera record.
#pragma once
#include "cximage/CxExifReader.h"
#include "cximage/CxImage.h"
#include "cximage/CxStream.h"

// Codec option bits of the JPEG type.
constexpr uint32_t DECODE_GRAYSCALE = 0x80;
constexpr uint32_t DECODE_QUANTIZE = 0x100;
constexpr uint32_t DECODE_DITHER = 0x200;
constexpr uint32_t DECODE_ONEPASS = 0x400;
constexpr uint32_t DECODE_NOSMOOTH = 0x800;

class CxImageJPG : public CxImage {
  public:
    CxImageJPG();
    ~CxImageJPG() override;
    bool Decode(CxStream* stream);
    bool DecodeExif(CxStream* stream);
    const ExifData& GetExifInfo() const { return m_exifInfo; }
    void SetDitherMode(int mode) { m_ditherMode = mode; }

  private:
    CxExifReader* m_exif = nullptr;
    ExifData m_exifInfo;
    int m_ditherMode = 0;
};
