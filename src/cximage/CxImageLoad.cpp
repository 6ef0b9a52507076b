// Loading: files by name, resources by id, and the dispatcher that runs the
// decoder of a format or tries them all.
#include <cstring>
#include <memory>
#include <string>

#include "cximage/CxImage.h"
#include "cximage/CxImageBMP.h"
#include "cximage/CxImageGIF.h"
#include "cximage/CxImageJPG.h"
#include "cximage/CxImagePNG.h"
#include "cximage/CxResource.h"
#include "cximage/CxStream.h"

namespace {
// Converts a null-terminated UTF-16 string to UTF-8, and a null pointer gives an empty string. A
// high surrogate followed by a low one becomes one code point: D83D DE00 gives 0x1F600, written as
// four bytes.
std::string Utf16ToUtf8(const char16_t* s) {
    std::string out;
    for (; s && *s; s++) {
        uint32_t c = *s;
        // The terminator fails the low-surrogate test, so s[1] is never read past the end.
        if (c >= 0xD800 && c <= 0xDBFF && s[1] >= 0xDC00 && s[1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (uint32_t(s[1]) - 0xDC00);
            s++;
        }
        if (c < 0x80) {
            out += char(c);
        } else if (c < 0x800) {
            out += char(0xC0 | (c >> 6));
            out += char(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += char(0xE0 | (c >> 12));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        } else {
            out += char(0xF0 | (c >> 18));
            out += char(0x80 | ((c >> 12) & 0x3F));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// One decoder of the given type; each decodes into itself and is then
// transferred into the caller's image.
template <typename Codec>
bool RunDecoder(CxImage& target, CxStream* stream, bool copyFrameCount) {
    // A fresh codec for each call, freed when the function returns, whether the decode succeeds or
    // not.
    auto codec = std::make_unique<Codec>();
    codec->CopyInfo(target);
    if (codec->Decode(stream)) {
        // On success the decoded picture moves into the target.
        target.Transfer(*codec, true);
        return true;
    }
    // On failure only the reason reaches the target, plus the frame count for GIF.
    target.SetLastError(codec->GetLastError());
    if (copyFrameCount) target.SetFrameCount(codec->GetNumFrames());
    return false;
}

// Types without a case return false and leave lastError as it was.
bool DecodeTyped(CxImage& target, CxStream* stream, uint32_t type) {
    switch (type) {
        case CXIMAGE_FORMAT_BMP:
            return RunDecoder<CxImageBMP>(target, stream, false);
        case CXIMAGE_FORMAT_GIF:
            return RunDecoder<CxImageGIF>(target, stream, true);
        case CXIMAGE_FORMAT_JPG:
            return RunDecoder<CxImageJPG>(target, stream, false);
        case CXIMAGE_FORMAT_PNG:
            return RunDecoder<CxImagePNG>(target, stream, false);
        default:
            return false;
    }
}
}  // namespace

bool CxImage::Load(const char16_t* fileName, uint32_t imageType) {
    if (!fileName) return false;
    // The name is converted to UTF-8 and loaded through the narrow overload.
    return Load(Utf16ToUtf8(fileName).c_str(), imageType);
}

bool CxImage::Load(const char* fileName, uint32_t imageType) {
    if (!fileName) return false;
    // A known type is tried first. If it fails, the file is opened again and every decoder is
    // tried from its start.
    if (GetTypeIndexFromId(imageType) != 0) {
        FILE* fp = std::fopen(fileName, "rb");
        // A file that cannot be opened fails at once, without the fallback.
        if (!fp) return false;
        const bool ok = Decode(fp, imageType);
        std::fclose(fp);
        if (ok) return true;
    }
    // Keeps the reason from the typed attempt, or the earlier one when no typed attempt ran,
    // before the fallback overwrites lastError.
    char saved[sizeof(info.lastError)];
    std::memcpy(saved, info.lastError, sizeof(saved));
    FILE* fp = std::fopen(fileName, "rb");
    if (!fp) return false;
    const bool ok = Decode(fp, CXIMAGE_FORMAT_UNKNOWN);
    std::fclose(fp);
    if (ok) return true;
    // The caller asked for one format: its reason is the useful one.
    if (imageType != 0) std::memcpy(info.lastError, saved, sizeof(saved));
    return false;
}

bool CxImage::LoadResource(uint32_t resourceId, const char* resourceType, uint32_t imageType) {
    const CxResourceEntry* res = CxFindResource(resourceId, resourceType);
    if (!res) {
        SetLastError("Unable to load resource!");
        return false;
    }
    // Decoded in place from the registered bytes, never copied or freed.
    CxMemoryStream stream(res->data, res->size);
    return Decode(&stream, imageType);
}

bool CxImage::Decode(FILE* file, uint32_t imageType) {
    if (!file) {
        SetLastError("null file handler");
        return false;
    }
    CxFileStream stream(file);
    return Decode(&stream, imageType);
}

bool CxImage::Decode(const uint8_t* buffer, size_t size, uint32_t imageType) {
    if (!buffer) {
        SetLastError("null file handler");
        return false;
    }
    CxMemoryStream stream(buffer, size);
    return Decode(&stream, imageType);
}

bool CxImage::Decode(CxStream* stream, uint32_t imageType) {
    if (!stream) {
        SetLastError("null file handler");
        return false;
    }
    // A single format id goes straight to its decoder.
    if (imageType >= CXIMAGE_FORMAT_BMP && imageType <= CXIMAGE_FORMAT_PNG) {
        return DecodeTyped(*this, stream, imageType);
    }
    if (imageType == CXIMAGE_FORMAT_UNKNOWN) {
        // The decoders run in the order BMP, JPG, GIF, PNG. The stream is rewound after each
        // failure, so each one starts from the same position.
        const int64_t start = stream->Tell();
        static const uint32_t order[] = {CXIMAGE_FORMAT_BMP, CXIMAGE_FORMAT_JPG, CXIMAGE_FORMAT_GIF,
                                         CXIMAGE_FORMAT_PNG};
        for (uint32_t type : order) {
            if (DecodeTyped(*this, stream, type)) return true;
            stream->Seek(start, SEEK_SET);
        }
    }
    // Reached when all decoders failed, or for a type id that is neither in the range nor unknown.
    SetLastError("Decode: Unknown or wrong format");
    return false;
}
