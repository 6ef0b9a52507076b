// What the hidraw back-end reads about a device without opening it: the
// sysfs uevent of the HID device, and the report descriptor once it is open.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace hid {

struct UeventIds {
    uint16_t vid = 0;
    uint16_t pid = 0;
    uint8_t iface = 0;
};

// Parses HID_ID=BBBB:VVVVVVVV:PPPPPPPP and the interface number from
// HID_PHYS=...input<N>. False when HID_ID is missing or malformed.
bool ParseHidUevent(const std::string& text, UeventIds* out);

struct ReportLengths {
    uint32_t input = 0;  // bytes, report id byte included
    uint32_t output = 0;
    uint32_t feature = 0;
    bool numbered = false;  // the device uses report ids
};

// Largest input, output and feature report of a report descriptor, plus one
// byte for the report id as the HID class counts it. False for a descriptor
// that runs past its end.
bool ParseReportDescriptor(const uint8_t* desc, size_t len, ReportLengths* out);

// Enumerates <sysRoot>/class/hidraw/*: the devices' uevent files and their
// /dev nodes. Used with "/sys" for real devices and a fixture tree in tests.
struct HidrawNode {
    std::string devNode;  // /dev/hidrawN
    UeventIds ids;
};
bool ListHidrawNodes(const std::string& sysRoot, const std::string& devRoot,
                     std::vector<HidrawNode>* out);

}  // namespace hid
