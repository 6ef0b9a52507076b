// Reads a JPEG file's marker sections and the Exif record inside them
// (camera, exposure, resolution, thumbnail position). Every offset and count
// taken from the file is checked against the section before it is used.
#pragma once
#include <cstddef>
#include <cstdint>

#include "cximage/CxStream.h"

struct ExifData {
    char Version[5];
    char CameraMake[32];
    char CameraModel[40];
    char DateTime[20];
    int32_t Height, Width;
    int32_t Orientation;
    int32_t IsColor;
    int32_t Process;
    int32_t FlashUsed;
    float FocalLength;
    float ExposureTime;
    float ApertureFNumber;
    float Distance;
    float CCDWidth;
    float ExposureBias;
    int32_t Whitebalance;
    int32_t MeteringMode;
    int32_t ExposureProgram;
    int32_t ISOequivalent;
    int32_t CompressionLevel;
    float FocalplaneXRes;
    float FocalplaneYRes;
    float FocalplaneUnits;
    float Xresolution;
    float Yresolution;
    float ResolutionUnit;
    float Brightness;
    char Comments[1000];
    const uint8_t* ThumbnailPointer;
    int32_t ThumbnailSize;
    bool IsExif;
};

constexpr int EXIF_READ_EXIF = 0x01;
constexpr int EXIF_READ_IMAGE = 0x02;
constexpr int EXIF_MAX_SECTIONS = 20;

class CxExifReader {
  public:
    explicit CxExifReader(ExifData* info = nullptr);
    ~CxExifReader();
    CxExifReader(const CxExifReader&) = delete;
    CxExifReader& operator=(const CxExifReader&) = delete;

    // Walks the markers from the stream's position; true when it reached
    // the start of the scan.
    bool DecodeExif(CxStream* stream, int readMode = EXIF_READ_EXIF);
    // Parses one APP1 payload (starting at "Exif"); length counts the bytes
    // after the two length bytes.
    bool ProcessExif(const uint8_t* data, size_t length);

    const ExifData* GetInfo() const { return m_info; }
    const char* GetLastError() const { return m_lastError; }

  private:
    struct Section {
        uint8_t* data = nullptr;
        int type = 0;
        size_t size = 0;
    };

    bool ProcessDirectory(const uint8_t* dir, const uint8_t* base, size_t exifLength, int level);
    void ProcessComment(const uint8_t* data, size_t length);
    void ProcessSof(const uint8_t* data, size_t length, int marker);
    int Get16(const void* p) const;
    int32_t Get32s(const void* p) const;
    uint32_t Get32u(const void* p) const;
    double ConvertAnyFormat(const uint8_t* value, int format) const;
    void SetError(const char* text);
    void DiscardSections();

    ExifData* m_info;
    char m_lastError[256];
    int32_t m_exifImageWidth = 0;
    int m_motorolaOrder = 0;
    Section m_sections[EXIF_MAX_SECTIONS + 1];
    int m_sectionsRead = 0;
    bool m_ownsInfo = false;
};
