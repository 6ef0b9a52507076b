/*
 * Reads a device path or reader name for the identifiers it carries and sorts the device into a
 * connection kind. ParseHidPath lower-cases the path and pulls out its vid_, pid_ and mi_ fields;
 * ClassifyDevicePath passes the pid and interface to ClassifyDevice, and treats a path with no
 * vid_ as a reader. ParseReaderPid builds an id from a reader name, and HidTrimDevicePath cuts a
 * path after its first closing brace.
 */
#include "device/DevPath.h"

#include <cctype>
#include <cstring>

#include "device/DevConvert.h"
#include "device/DevTypes.h"

uint16_t ParseHexU16(const char* text) {
    if (text == nullptr) return 0;
    uint8_t bytes[2] = {0, 0};
    char digits[5] = {};
    // At most four characters are taken, and digits stays NUL-terminated. Example: "0a1b&" gives
    // 0x0A1B, while "12" gives 0x1200.
    std::strncpy(digits, text, 4);
    HexStrToBytes(digits, bytes, sizeof(bytes));
    return static_cast<uint16_t>(bytes[0] << 8 | bytes[1]);
}

uint32_t ParseHidPath(const char* path, uint16_t* vid, uint16_t* pid, uint16_t* iface) {
    if (path == nullptr || vid == nullptr || pid == nullptr || iface == nullptr)
        return DEV_ERR_BAD_PARAM;
    char lower[DEV_PATH_CAPACITY] = {};
    // The path is cut to DEV_PATH_CAPACITY - 1 characters and lower-cased, so "VID_" and "vid_"
    // both match.
    for (size_t i = 0; i + 1 < sizeof(lower) && path[i] != '\0'; ++i)
        lower[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(path[i])));
    const char* v = std::strstr(lower, "vid_");
    if (v == nullptr) {
        *iface = 255;
        return 0;
    }
    *vid = ParseHexU16(v + 4);
    // pid_ is sought only after vid_, while mi_ is sought in the whole path; with no mi_ the
    // caller's iface value stays.
    const char* p = std::strstr(v, "pid_");
    if (p != nullptr) *pid = ParseHexU16(p + 4);
    const char* mi = std::strstr(lower, "mi_");
    if (mi != nullptr) {
        if (std::strncmp(mi, "mi_00", 5) == 0) {
            *iface = 0;
        } else if (std::strncmp(mi, "mi_01", 5) == 0) {
            *iface = 1;
        } else {
            *iface = 2;
        }
    }
    return 0;
}

uint32_t ClassifyDevice(uint16_t pid, uint16_t iface) {
    switch (pid) {
        case 0x0010:
        case 0x0014:
        case 0x0020:
        case 0x0024:
        case 0x0200:
        case 0x0204:
            return DEV_KIND_CTAPHID;
        case 0x0011:
        case 0x0013:
        case 0x0021:
        case 0x0023:
        case 0x0201:
        case 0x0203:
            return DEV_KIND_HID_FEATURE;
        case 0x0012:
        case 0x0016:
        case 0x0022:
        case 0x0026:
        case 0x0202:
        case 0x0206:
            // For these pids, interface 0 is driven by feature reports and any other interface by
            // CTAPHID.
            return iface != 0 ? DEV_KIND_CTAPHID : DEV_KIND_HID_FEATURE;
        case 0x0015:
        case 0x0025:
        case 0x0205:
            return DEV_KIND_CCID;
        default:
            break;
    }
    // Pids not listed above are sorted by their high byte; an unknown one is taken as CTAPHID.
    switch (pid >> 8) {
        case 0x80:
            return DEV_KIND_CCID;
        case 0xE1:
        case 0xF9:
            return DEV_KIND_HID_FEATURE;
        case 0xF8:
            return DEV_KIND_CTAPHID;
        case 0xFC:
        case 0xFE:
            return iface != 0 ? DEV_KIND_CTAPHID : DEV_KIND_HID_FEATURE;
        default:
            return DEV_KIND_CTAPHID;
    }
}

uint32_t ClassifyDevicePath(const char* path) {
    uint16_t vid = 0, pid = 0, iface = 0;
    ParseHidPath(path, &vid, &pid, &iface);
    if (iface == 255) return DEV_KIND_CCID;
    return ClassifyDevice(pid, iface);
}

uint32_t ParseReaderPid(const char* readerName, uint32_t* id) {
    if (readerName == nullptr || id == nullptr) return 0;
    const size_t prefixLen = sizeof(DEV_READER_NAME_PREFIX) - 1;
    // Names shorter than 36 characters are refused before the prefix is compared.
    if (std::strlen(readerName) < 36) return 0;
    if (std::strncmp(readerName, DEV_READER_NAME_PREFIX, prefixLen) != 0) return 0;
    const char* digits = readerName + prefixLen;
    for (int i = 0; i < 4; ++i)
        if (!std::isxdigit(static_cast<unsigned char>(digits[i]))) return 0;
    if (digits[4] != ')') return 0;
    *id = static_cast<uint32_t>(DEV_MAKER_VID) << 16 | ParseHexU16(digits);
    return 1;
}

void HidTrimDevicePath(uint32_t* len, char* path) {
    if (len == nullptr || path == nullptr) return;
    size_t n = std::strlen(path);
    if (n <= 1) return;
    char* brace = std::strchr(path, '}');
    if (brace == nullptr) return;
    // The path keeps everything up to and including the first '}', and *len becomes that length;
    // with no brace or at most one character, both stay unchanged.
    brace[1] = '\0';
    *len = static_cast<uint32_t>(brace + 1 - path);
}
