/*
 * Builds device paths as a fixed 28-character head of vendor, product and interface in lower-case
 * hex plus the back-end's locator, and takes them apart again by those fixed offsets.
 */
#include "device/hid/HidPath.h"

#include <cstdio>

namespace hid {

std::string HidBuildPath(uint16_t vid, uint16_t pid, uint8_t iface, const std::string& locator) {
    char head[64];
    std::snprintf(head, sizeof(head), "hid#vid_%04x&pid_%04x&mi_%02x#", vid, pid, iface);
    return head + locator;
}

bool HidPathLocator(const std::string& path, std::string* locator) {
    static const char kHead[] = "hid#vid_";
    if (path.compare(0, sizeof(kHead) - 1, kHead) != 0) return false;
    // The head has a fixed length: hid#vid_XXXX&pid_XXXX&mi_NN#
    constexpr size_t kHeadLength = 28;
    // A path of 28 characters or fewer has no locator, and index 27 must hold the closing '#'.
    if (path.size() <= kHeadLength || path[kHeadLength - 1] != '#') return false;
    if (path.compare(12, 5, "&pid_") != 0 || path.compare(21, 4, "&mi_") != 0) return false;
    *locator = path.substr(kHeadLength);
    return true;
}

}  // namespace hid
