// JPEG marker sections and the Exif parser.
#include "cximage/CxExifReader.h"

#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {
// Element size in bytes for each format code, indexed directly by the code; slot 0 is never read
// because ProcessDirectory rejects codes outside 1..12 first.
const int kBytesPerFormat[] = {0, 1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8};
// Codes are numbered from 1 in the same order as kBytesPerFormat, so FMT_DOUBLE is 12 and maps to
// 8 bytes.
enum : int {
    FMT_BYTE = 1,
    FMT_STRING,
    FMT_USHORT,
    FMT_ULONG,
    FMT_URATIONAL,
    FMT_SBYTE,
    FMT_UNDEFINED,
    FMT_SSHORT,
    FMT_SLONG,
    FMT_SRATIONAL,
    FMT_SINGLE,
    FMT_DOUBLE,
};

// Returns the factor that turns a unit code into inches; codes 1 and 2 both give 1, and any other
// code gives 0, which makes a CCDWidth computed from it 0.
float UnitToInches(int unit) {
    switch (unit) {
        case 1:
        case 2:
            return 1.0f;
        case 3:
            return 0.3937007874f;
        case 4:
            return 0.03937007874f;
        case 5:
            return 0.00003937007874f;
        default:
            return 0.0f;
    }
}

// Values from a file may be anything a double holds: NaN, infinities, or
// numbers no integer type can take. These conversions keep them in range.
int32_t Int(double v) {
    // NaN is the only value not equal to itself, so it maps to 0.
    if (!(v == v)) return 0;
    // The bounds are tested before the cast because converting an out-of-range double to int32_t
    // is undefined.
    if (v >= 2147483647.0) return INT32_MAX;
    if (v <= -2147483648.0) return INT32_MIN;
    return int32_t(v);
}

uint64_t Offset(double v) {
    // Zero, negatives and NaN all fail this test and give 0, which the thumbnail check treats as
    // absent.
    if (!(v > 0)) return 0;
    // Capping at UINT32_MAX keeps offset plus size far below the uint64_t limit, so
    // thumbnailOffset + thumbnailSize cannot wrap.
    if (v >= 4294967295.0) return UINT32_MAX;
    return uint64_t(v);
}

float Float(double v) {
    if (!(v == v)) return 0.0f;
    // 3.0e38 lies just under the largest float, so the narrowing cast stays defined.
    if (v > 3.0e38) return 3.0e38f;
    if (v < -3.0e38) return -3.0e38f;
    return float(v);
}

// Copies a string value within its byte count, always terminated.
void CopyText(char* dest, size_t capacity, const uint8_t* value, uint64_t count) {
    // At most capacity - 1 bytes are taken so the NUL always fits: with capacity 32 and count 50,
    // 31 bytes are copied and dest[31] becomes 0.
    size_t n = count < capacity - 1 ? size_t(count) : capacity - 1;
    std::memcpy(dest, value, n);
    dest[n] = 0;
}
}  // namespace

// Without a caller record a zeroed one is allocated and owned; a caller's record is used as it
// stands, not cleared.
CxExifReader::CxExifReader(ExifData* info) : m_info(info) {
    if (!m_info) {
        m_info = static_cast<ExifData*>(std::calloc(1, sizeof(ExifData)));
        m_ownsInfo = true;
    }
    // The buffer starts empty so GetLastError returns "" until SetError records something.
    m_lastError[0] = 0;
}

CxExifReader::~CxExifReader() {
    DiscardSections();
    if (m_ownsInfo) std::free(m_info);
}

void CxExifReader::DiscardSections() {
    for (int i = 0; i < m_sectionsRead; i++) {
        std::free(m_sections[i].data);
        // Each slot is reset after its buffer is freed, so a second call cannot free the same
        // buffer twice.
        m_sections[i] = Section{};
    }
    m_sectionsRead = 0;
}

void CxExifReader::SetError(const char* text) {
    // strncpy leaves no terminator when it truncates, hence the explicit NUL; messages longer than
    // 255 characters are cut.
    std::strncpy(m_lastError, text, sizeof(m_lastError) - 1);
    m_lastError[sizeof(m_lastError) - 1] = 0;
}

int CxExifReader::Get16(const void* p) const {
    const uint8_t* b = static_cast<const uint8_t*>(p);
    // The byte order is the one ProcessExif read from the header: bytes 12 34 give 0x1234 in
    // Motorola order and 0x3412 in Intel order, always 0..65535.
    return m_motorolaOrder ? (b[0] << 8) | b[1] : (b[1] << 8) | b[0];
}

uint32_t CxExifReader::Get32u(const void* p) const {
    const uint8_t* b = static_cast<const uint8_t*>(p);
    if (m_motorolaOrder)
        return (uint32_t(b[0]) << 24) | (uint32_t(b[1]) << 16) | (uint32_t(b[2]) << 8) | b[3];
    return (uint32_t(b[3]) << 24) | (uint32_t(b[2]) << 16) | (uint32_t(b[1]) << 8) | b[0];
}

int32_t CxExifReader::Get32s(const void* p) const {
    return int32_t(Get32u(p));
}

// Reads one element in the current byte order and widens it to double; the caller must have
// checked that the element's bytes are in range. Unknown formats give 0.
double CxExifReader::ConvertAnyFormat(const uint8_t* value, int format) const {
    switch (format) {
        case FMT_SBYTE:
            return int8_t(value[0]);
        case FMT_BYTE:
        case FMT_UNDEFINED:
        case FMT_STRING:
            return value[0];
        case FMT_USHORT:
            return Get16(value);
        case FMT_SSHORT:
            return int16_t(Get16(value));
        case FMT_ULONG:
            return Get32u(value);
        case FMT_SLONG:
            return Get32s(value);
        case FMT_URATIONAL:
        case FMT_SRATIONAL: {
            const int32_t num = Get32s(value);
            const int32_t den = Get32s(value + 4);
            // A zero denominator yields 0 instead of an infinity or NaN; 1 over 250 gives 0.004.
            return den == 0 ? 0.0 : double(num) / double(den);
        }
        case FMT_SINGLE: {
            const uint32_t bits = Get32u(value);
            float f;
            std::memcpy(&f, &bits, 4);
            return f;
        }
        case FMT_DOUBLE: {
            uint64_t bits = 0;
            // Bytes are assembled least significant first, reversed for Motorola order, and memcpy
            // then reinterprets the 64 bits as a double.
            for (int i = 0; i < 8; i++)
                bits |= uint64_t(value[m_motorolaOrder ? 7 - i : i]) << (8 * i);
            double d;
            std::memcpy(&d, &bits, 8);
            return d;
        }
        default:
            return 0;
    }
}

bool CxExifReader::ProcessDirectory(const uint8_t* dir, const uint8_t* base, size_t exifLength,
                                    int level) {
    // Bounds recursion through subdirectory and next-directory links, which also stops directories
    // that link back to each other.
    if (level > 4) {
        SetError("Maximum directory nesting exceeded (corrupt exif header)");
        return false;
    }
    // Offsets count from base; uint64_t arithmetic keeps every sum below from wrapping.
    const uint64_t dirOffset = uint64_t(dir - base);
    if (dirOffset + 2 > exifLength) {
        SetError("Illegally sized directory");
        return false;
    }
    const int entries = Get16(dir);
    // Each entry is 12 bytes after a 2-byte count: a directory at offset 8 with 3 entries needs 8
    // + 2 + 36 = 46 bytes within exifLength.
    if (dirOffset + 2 + 12ull * uint64_t(entries) > exifLength) {
        SetError("Illegally sized directory");
        return false;
    }
    // A thumbnail is recorded only when its offset and size appear in the same directory.
    uint64_t thumbnailOffset = 0, thumbnailSize = 0;
    for (int de = 0; de < entries; de++) {
        const uint8_t* entry = dir + 2 + 12 * de;
        const int tag = Get16(entry);
        const int format = Get16(entry + 2);
        const uint64_t components = Get32u(entry + 4);
        if (format < 1 || format > 12) {
            SetError("Illegal format code in EXIF dir");
            return false;
        }
        // components is below 2^32 and the widest element is 8 bytes, so the product fits in 64
        // bits.
        const uint64_t byteCount = components * uint64_t(kBytesPerFormat[format]);
        const uint8_t* value;
        // Values over 4 bytes sit at an offset from base; shorter ones are inline in the entry's
        // last four bytes.
        if (byteCount > 4) {
            const uint64_t offset = Get32u(entry + 8);
            if (offset + byteCount > exifLength) {
                SetError("Illegal pointer offset value in EXIF.");
                // A bad pointer skips only this entry; the rest of the directory is still parsed,
                // with the error recorded.
                continue;
            }
            value = base + offset;
        } else {
            value = entry + 8;
        }
        // A number needs one whole element; a value of zero components has
        // none, and reading one would run past the entry.
        const bool hasNumber = components >= 1;
        auto number = [&]() { return hasNumber ? ConvertAnyFormat(value, format) : 0.0; };

        switch (tag) {
            case 0x010F:
                CopyText(m_info->CameraMake, 32, value, byteCount);
                break;
            case 0x0110:
                CopyText(m_info->CameraModel, 40, value, byteCount);
                break;
            case 0x0112: {
                // An orientation outside 1..8 stores 0 and records an error without stopping the
                // parse.
                const int orientation = Int(number());
                if (orientation < 1 || orientation > 8) {
                    SetError("Undefined rotation value");
                    m_info->Orientation = 0;
                } else {
                    m_info->Orientation = orientation;
                }
                break;
            }
            case 0x011A:
                m_info->Xresolution = Float(number());
                break;
            case 0x011B:
                m_info->Yresolution = Float(number());
                break;
            case 0x0128:
                m_info->ResolutionUnit = UnitToInches(Int(number()));
                break;
            case 0x0201:
                thumbnailOffset = Offset(number());
                break;
            case 0x0202:
                thumbnailSize = Offset(number());
                break;
            case 0x829A:
                m_info->ExposureTime = Float(number());
                break;
            case 0x829D:
                m_info->ApertureFNumber = Float(number());
                break;
            case 0x8822:
                m_info->ExposureProgram = Int(number());
                break;
            case 0x8827: {
                int32_t iso = Int(number());
                // Values below 50 are scaled by 200: a stored 2 becomes 400.
                if (iso < 50) iso = Int(double(iso) * 200);
                m_info->ISOequivalent = iso;
                break;
            }
            case 0x9000:
                // At most 4 bytes are taken so the value fits the 5-byte field with its NUL;
                // DateTime below likewise takes 19 of its 20.
                CopyText(m_info->Version, 5, value, byteCount < 4 ? byteCount : 4);
                break;
            case 0x9003:
                CopyText(m_info->DateTime, 20, value, byteCount < 19 ? byteCount : 19);
                break;
            case 0x9102:
                m_info->CompressionLevel = Int(number());
                break;
            case 0x9201:
                // This fallback fills ExposureTime only if no direct value set it: a value of 8
                // gives 1/2^8 = 1/256. Fields are not cleared per parse, so a caller's record must
                // start at zero for it to apply.
                if (m_info->ExposureTime == 0)
                    m_info->ExposureTime = Float(1.0 / std::exp2(number()));
                break;
            case 0x9202:
            case 0x9205:
                // The same fallback for the f-number: a value of 4 gives 2^(4/2) = 4.
                if (m_info->ApertureFNumber == 0)
                    m_info->ApertureFNumber = Float(std::exp2(number() / 2));
                break;
            case 0x9203:
                m_info->Brightness = Float(number());
                break;
            case 0x9204:
                m_info->ExposureBias = Float(number());
                break;
            case 0x9206:
                m_info->Distance = Float(number());
                break;
            case 0x9207:
                m_info->MeteringMode = Int(number());
                break;
            case 0x9208:
                m_info->Whitebalance = Int(number());
                break;
            case 0x9209:
                // Any of the low three bits set marks flash as used; FlashUsed is cleared only at
                // the start of ProcessExif.
                if (hasNumber && (Int(number()) & 7)) m_info->FlashUsed = 1;
                break;
            case 0x920A:
                m_info->FocalLength = Float(number());
                break;
            case 0x9286: {
                // Trailing spaces and NULs are trimmed first, so n may reach 0 and copy nothing.
                uint64_t n = byteCount;
                while (n > 0 && (value[n - 1] == ' ' || value[n - 1] == 0)) n--;
                // After an "ASCII" prefix, copying starts at the first byte in positions 5..9 that
                // is neither NUL nor space; if none is found, Comments stays empty.
                if (n >= 5 && std::memcmp(value, "ASCII", 5) == 0) {
                    m_info->Comments[0] = 0;
                    for (uint64_t a = 5; a < 10 && a < n; a++) {
                        if (value[a] != 0 && value[a] != ' ') {
                            CopyText(m_info->Comments, 200, value + a, n - a);
                            break;
                        }
                    }
                } else {
                    CopyText(m_info->Comments, 200, value, n);
                }
                break;
            }
            case 0xA002:
            case 0xA003: {
                const int32_t v = Int(number());
                // Keeps the largest of the width and height values seen across all directories,
                // for CCDWidth.
                if (v > m_exifImageWidth) m_exifImageWidth = v;
                break;
            }
            case 0xA20E:
                m_info->FocalplaneXRes = Float(number());
                break;
            case 0xA20F:
                m_info->FocalplaneYRes = Float(number());
                break;
            case 0xA210:
                m_info->FocalplaneUnits = UnitToInches(Int(number()));
                break;
            case 0x8769:
            case 0xA005: {
                // A link needs a whole 4-byte offset; a shorter value is ignored.
                if (byteCount < 4) break;
                const uint64_t sub = Get32u(value);
                // An out-of-range link is only recorded, but a subdirectory that fails aborts the
                // whole parse.
                if (sub >= exifLength) {
                    SetError("Illegal subdirectory link");
                } else if (!ProcessDirectory(base + sub, base, exifLength, level + 1)) {
                    return false;
                }
                break;
            }
            default:
                break;
        }
    }
    // The 4-byte link to a further directory follows the last entry; 0 means there is none.
    const uint64_t linkAt = dirOffset + 2 + 12ull * uint64_t(entries);
    if (linkAt + 4 <= exifLength) {
        const uint64_t next = Get32u(base + linkAt);
        if (next) {
            if (next >= exifLength) {
                SetError("Illegal subdirectory link");
            } else if (!ProcessDirectory(base + next, base, exifLength, level + 1)) {
                return false;
            }
        }
    }
    // The whole range is checked before the pointer is kept; it points into the caller's buffer
    // and is valid only while that buffer lives.
    if (thumbnailSize && thumbnailOffset && thumbnailOffset + thumbnailSize <= exifLength) {
        m_info->ThumbnailPointer = base + thumbnailOffset;
        m_info->ThumbnailSize = int32_t(thumbnailSize);
    }
    return true;
}

bool CxExifReader::ProcessExif(const uint8_t* data, size_t length) {
    // Only these fields and the image width are reset per call; all others keep earlier values
    // until a tag overwrites them.
    m_info->FlashUsed = 0;
    m_info->Comments[0] = 0;
    m_exifImageWidth = 0;
    if (length < 6 || std::memcmp(data, "Exif\0\0", 6) != 0) {
        SetError("Incorrect Exif header");
        return false;
    }
    // The 6-byte header plus 8 bytes of byte-order mark, 0x2A marker and first directory offset
    // make 14.
    if (length < 14) {
        SetError("Invalid Exif alignment marker.");
        return false;
    }
    if (std::memcmp(data + 6, "II", 2) == 0) {
        m_motorolaOrder = 0;
    } else if (std::memcmp(data + 6, "MM", 2) == 0) {
        m_motorolaOrder = 1;
    } else {
        SetError("Invalid Exif alignment marker.");
        return false;
    }
    if (Get16(data + 8) != 0x2A) {
        SetError("Invalid Exif start (1)");
        return false;
    }
    // base skips the 6-byte header, so every offset inside counts from the byte-order mark.
    const uint8_t* base = data + 6;
    const size_t exifLength = length - 6;
    const uint64_t first = Get32u(data + 10);
    // The directory at offset 8 is always parsed; the stated first offset is parsed too only when
    // it points past 8.
    if (!ProcessDirectory(base + 8, base, exifLength, 0)) return false;
    if (first > 8) {
        if (first >= exifLength) {
            SetError("Illegal subdirectory link");
        } else if (!ProcessDirectory(base + first, base, exifLength, 0)) {
            return false;
        }
    }
    // Width 3000, unit factor 1 and FocalplaneXRes 1000 give a CCDWidth of 3; a zero resolution
    // leaves CCDWidth as it was.
    if (m_info->FocalplaneXRes != 0)
        m_info->CCDWidth =
            float(m_exifImageWidth * m_info->FocalplaneUnits / m_info->FocalplaneXRes);
    return true;
}

void CxExifReader::ProcessComment(const uint8_t* data, size_t length) {
    char comment[1001];
    size_t n = 0;
    // Capping at 1000 bytes keeps n at most 998, inside the 1001-byte buffer; copying starts at 2
    // to skip the length bytes.
    if (length > 1000) length = 1000;
    for (size_t a = 2; a < length; a++) {
        uint8_t ch = data[a];
        // A CR directly before LF is dropped, so CRLF line ends become LF.
        if (ch == '\r' && a + 1 < length && data[a + 1] == '\n') continue;
        // Any other control or non-ASCII byte becomes '?'.
        if ((ch >= 32 && ch < 127) || ch == '\n' || ch == '\t')
            comment[n++] = char(ch);
        else
            comment[n++] = '?';
    }
    if (n > sizeof(m_info->Comments) - 1) n = sizeof(m_info->Comments) - 1;
    std::memcpy(m_info->Comments, comment, n);
    m_info->Comments[n] = 0;
}

void CxExifReader::ProcessSof(const uint8_t* data, size_t length, int marker) {
    // Byte 7 is read, so shorter sections are ignored.
    if (length < 8) return;
    // Height and width are big-endian 16-bit values; a component count of 3 in byte 7 is taken as
    // colour.
    m_info->Height = (data[3] << 8) | data[4];
    m_info->Width = (data[5] << 8) | data[6];
    m_info->IsColor = data[7] == 3 ? 1 : 0;
    m_info->Process = marker;
}

// True only on reaching the start of scan; every section kept stays owned by the reader until
// destruction, and ThumbnailPointer from an Exif section points into one.
bool CxExifReader::DecodeExif(CxStream* stream, int readMode) {
    if (!stream) return false;
    const long a0 = stream->GetC();
    const long a1 = stream->GetC();
    // The stream must open with FF D8.
    if (a0 != 0xFF || a1 != 0xD8) return false;
    bool commentSeen = false;
    for (;;) {
        // Checked before each new section so the store below stays in range; the array's extra
        // slot is for the scan remainder.
        if (m_sectionsRead >= EXIF_MAX_SECTIONS) {
            SetError("Too many sections in jpg file");
            return false;
        }
        long marker = 0;
        int pad;
        // Skips 0xFF fill bytes; marker is the first other byte, or negative at end of stream. "FF
        // C0" leaves pad at 1, and six or more fill bytes fail below.
        for (pad = 0; pad < 7; pad++) {
            marker = stream->GetC();
            if (marker != 0xFF) break;
        }
        if (pad >= 6) {
            SetError("too many padding bytes");
            return false;
        }
        if (marker < 0) return false;
        const long hi = stream->GetC();
        const long lo = stream->GetC();
        if (hi < 0 || lo < 0) return false;
        // The length counts its own two bytes, so it must be at least 2 and the payload is length
        // - 2 bytes.
        const size_t length = size_t((hi << 8) | lo);
        if (length < 2) {
            SetError("invalid marker");
            return false;
        }
        uint8_t* data = static_cast<uint8_t*>(std::malloc(length));
        if (!data) {
            SetError("Could not allocate memory");
            return false;
        }
        // The length bytes stay at the front, so parsers read fields at their on-disk positions.
        data[0] = uint8_t(hi);
        data[1] = uint8_t(lo);
        if (stream->Read(data + 2, 1, length - 2) != length - 2) {
            std::free(data);
            SetError("Premature end of file?");
            return false;
        }
        Section& section = m_sections[m_sectionsRead];
        section.data = data;
        section.type = int(marker);
        section.size = length;
        m_sectionsRead++;
        // drop undoes the store for a section that is not kept, freeing its buffer and releasing
        // the slot.
        auto drop = [&]() {
            std::free(data);
            section = Section{};
            m_sectionsRead--;
        };

        switch (marker) {
            case 0xDA:  // start of scan: the picture follows
                if (readMode & EXIF_READ_IMAGE) {
                    // Everything from here to the end of the stream is kept as one extra section.
                    const int64_t here = stream->Tell();
                    const int64_t size = stream->Size() - here;
                    if (size > 0 && m_sectionsRead < EXIF_MAX_SECTIONS + 1) {
                        uint8_t* rest = static_cast<uint8_t*>(std::malloc(size_t(size)));
                        if (!rest) {
                            SetError("could not allocate data for entire image");
                            return false;
                        }
                        if (stream->Read(rest, 1, size_t(size)) != size_t(size)) {
                            std::free(rest);
                            SetError("could not read the rest of the image");
                            return false;
                        }
                        m_sections[m_sectionsRead++] = Section{rest, 0x123, size_t(size)};
                    }
                }
                // Returns true whether or not the remainder was read.
                return true;
            case 0xD9:
                // End of image came before any start of scan.
                SetError("No image in jpeg!");
                return false;
            case 0xFE:
                // Only the first comment is parsed and kept; later ones are dropped.
                if (!commentSeen && (readMode & EXIF_READ_EXIF)) {
                    ProcessComment(data, length);
                    commentSeen = true;
                } else {
                    drop();
                }
                break;
            case 0xE0:
                drop();
                break;
            case 0xE1:
                // The section is kept after parsing because ThumbnailPointer points into it; a
                // failed parse sets IsExif false but the walk goes on.
                if ((readMode & EXIF_READ_EXIF) && length >= 8 &&
                    std::memcmp(data + 2, "Exif", 4) == 0) {
                    m_info->IsExif = ProcessExif(data + 2, length - 2);
                } else {
                    drop();
                }
                break;
            case 0xC0:
            case 0xC1:
            case 0xC2:
            case 0xC3:
            case 0xC5:
            case 0xC6:
            case 0xC7:
            case 0xC9:
            case 0xCA:
            case 0xCB:
            case 0xCD:
            case 0xCE:
            case 0xCF:
                // Each listed start-of-frame marker supplies the image size and is kept.
                ProcessSof(data, length, int(marker));
                break;
            default:
                break;
        }
    }
}
