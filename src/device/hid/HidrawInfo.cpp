/*
 * Gathers what the hidraw back-end needs to know about devices. ListHidrawNodes scans the hidraw
 * class folder under a given sysfs root, orders the nodes by number and hands each node's uevent
 * text to ParseHidUevent for the ids. ParseReportDescriptor walks a report descriptor's items,
 * summing report bits per report id and kind to find the longest report of each kind.
 */
#include "device/hid/HidrawInfo.h"

#include <dirent.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>

namespace hid {

bool ParseHidUevent(const std::string& text, UeventIds* out) {
    bool haveId = false;
    UeventIds ids;
    std::istringstream lines(text);
    std::string line;
    // Lines are taken in order, so a later HID_ID line replaces an earlier one's ids.
    while (std::getline(lines, line)) {
        if (line.compare(0, 7, "HID_ID=") == 0) {
            unsigned bus = 0, vid = 0, pid = 0;
            char tail = 0;
            // Exactly three fields must match: any text after the product id, a trailing space
            // included, makes it four. For HID_ID=0003:00001234:00005678 vid is 0x1234 and pid
            // 0x5678; the bus is not kept.
            if (std::sscanf(line.c_str() + 7, "%x:%x:%x%c", &bus, &vid, &pid, &tail) != 3 ||
                vid > 0xFFFF || pid > 0xFFFF)
                return false;
            ids.vid = static_cast<uint16_t>(vid);
            ids.pid = static_cast<uint16_t>(pid);
            haveId = true;
        } else if (line.compare(0, 9, "HID_PHYS=") == 0) {
            // For HID_PHYS=usb-1.2/input1 the interface is 1; with no digits after the last
            // /input, or a value over 255, it stays as it was.
            size_t at = line.rfind("/input");
            if (at != std::string::npos) {
                const char* digits = line.c_str() + at + 6;
                char* end = nullptr;
                unsigned long n = std::strtoul(digits, &end, 10);
                if (end != digits && n <= 0xFF) ids.iface = static_cast<uint8_t>(n);
            }
        }
    }
    // out is written only on success.
    if (haveId) *out = ids;
    return haveId;
}

bool ParseReportDescriptor(const uint8_t* desc, size_t len, ReportLengths* out) {
    struct Globals {
        uint32_t reportSize = 0;
        uint32_t reportCount = 0;
        uint32_t reportId = 0;
    };
    Globals g;
    std::vector<Globals> stack;
    // bits per (report id, kind 0 input / 1 output / 2 feature)
    std::map<uint32_t, uint64_t> bits[3];
    bool numbered = false;
    size_t i = 0;
    while (i < len) {
        uint8_t prefix = desc[i];
        // A long item is 0xFE, a data size byte and a tag byte, then the data; both header bytes
        // must lie inside the descriptor.
        if (prefix == 0xFE) {  // long item: skip its data
            if (i + 2 >= len) return false;
            size_t size = desc[i + 1];
            if (i + 3 + size > len) return false;
            i += 3 + size;
            continue;
        }
        size_t size = prefix & 3;
        // The low two bits code sizes 0, 1, 2 and 4. Prefix 0x75 has size 1, type 1 (global) and
        // tag 7 (Report Size).
        if (size == 3) size = 4;
        if (i + 1 + size > len) return false;
        uint32_t value = 0;
        for (size_t k = 0; k < size; ++k)
            value |= static_cast<uint32_t>(desc[i + 1 + k]) << (8 * k);
        uint8_t type = (prefix >> 2) & 3;
        uint8_t tag = prefix >> 4;
        if (type == 1) {  // global
            switch (tag) {
                case 7:
                    g.reportSize = value;
                    break;
                case 8:
                    g.reportId = value;
                    // One Report ID item anywhere marks the whole descriptor as numbered.
                    numbered = true;
                    break;
                case 9:
                    g.reportCount = value;
                    break;
                case 10:
                    stack.push_back(g);
                    break;
                case 11:
                    // A Pop without a matching Push is ignored.
                    if (!stack.empty()) {
                        g = stack.back();
                        stack.pop_back();
                    }
                    break;
                default:
                    break;
            }
        } else if (type == 0) {  // main
            // Tags 8, 9 and 11 of main items are Input, Output and Feature; local items and other
            // main items change nothing.
            int kind = tag == 8 ? 0 : tag == 9 ? 1 : tag == 11 ? 2 : -1;
            if (kind >= 0)
                bits[kind][g.reportId] += static_cast<uint64_t>(g.reportSize) * g.reportCount;
        }
        i += 1 + size;
    }
    auto longest = [](const std::map<uint32_t, uint64_t>& m) {
        uint64_t best = 0;
        for (const auto& entry : m) best = std::max(best, entry.second);
        // 512 bits give 64 bytes plus one for the report id, so 65; a kind with no bits gives 0.
        return best == 0 ? 0u : static_cast<uint32_t>((best + 7) / 8 + 1);
    };
    out->input = longest(bits[0]);
    out->output = longest(bits[1]);
    out->feature = longest(bits[2]);
    out->numbered = numbered;
    return true;
}

bool ListHidrawNodes(const std::string& sysRoot, const std::string& devRoot,
                     std::vector<HidrawNode>* out) {
    std::string classDir = sysRoot + "/class/hidraw";
    DIR* dir = opendir(classDir.c_str());
    // The only failure: a class folder that cannot be opened.
    if (dir == nullptr) return false;
    std::vector<std::string> names;
    while (dirent* entry = readdir(dir)) {
        if (std::strncmp(entry->d_name, "hidraw", 6) == 0) names.emplace_back(entry->d_name);
    }
    closedir(dir);
    // hidraw2 before hidraw10: stable, human order.
    std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
        return std::atoi(a.c_str() + 6) < std::atoi(b.c_str() + 6);
    });
    for (const auto& name : names) {
        // A node whose uevent can't be read or parsed is skipped without error.
        std::ifstream uevent(classDir + "/" + name + "/device/uevent");
        if (!uevent) continue;
        std::stringstream text;
        text << uevent.rdbuf();
        HidrawNode node;
        if (!ParseHidUevent(text.str(), &node.ids)) continue;
        // The /dev node is formed from devRoot and the class entry's name.
        node.devNode = devRoot + "/" + name;
        out->push_back(node);
    }
    return true;
}

}  // namespace hid
