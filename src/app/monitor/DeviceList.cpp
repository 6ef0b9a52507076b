/*
 * Builds the enumeration filter and turns the NUL-separated multi-string that the enumeration
 * returns into a fixed table of typed paths. ParseDeviceList walks the names and asks ClassifyName
 * for each one's kind. The kind comes from interface markers, card or reader words, vendor and
 * product markers, the connected path and the supported-card callback. An all-reader table can
 * then be rotated, and FindNotIgnoredDevice picks the first record of a kind that the ignore
 * callback passes.
 */
#include "app/monitor/DeviceList.h"

#include <cstring>

#include "app/monitor/MonitorLog.h"

namespace {

// Product-id families of the maker's keys.
constexpr uint16_t kProductBases[] = {0xE100, 0xF900, 0xF000, 0xF800, 0x8000, 0xFC00, 0xFE00};

// Case-sensitive, so the callers test both spellings of each marker.
bool Holds(const char* text, const char* part) {
    return std::strstr(text, part) != nullptr;
}

// The type of one name, 0 when the name is dropped.
uint32_t ClassifyName(const DeviceListContext& context, const char* name) {
    const bool connected = !context.connectedPath.empty() && context.connectedPath == name;
    // Lazy, so the supported-card probe runs only when the markers do not settle the kind; an
    // unset callback counts as unsupported.
    auto supported = [&] { return context.isSupportedCard && context.isSupportedCard(name); };
    // noAdmin swaps the two interface kinds: an "mi_01" name is kind 1 normally and kind 2 after
    // FIDO refused access, and "mi_00" goes the other way.
    if (Holds(name, "mi_01") || Holds(name, "MI_01"))
        return context.noAdmin ? DEVLIST_OTHER_HID : DEVLIST_PREFERRED_HID;
    if (Holds(name, "mi_00") || Holds(name, "MI_00"))
        return context.noAdmin ? DEVLIST_PREFERRED_HID : DEVLIST_OTHER_HID;
    if (Holds(name, "Card") || Holds(name, "reader") || Holds(name, "card") ||
        Holds(name, "Reader")) {
        // The connected card is not disturbed by another probe.
        if (connected || supported()) return DEVLIST_READER;
        return 0;
    }
    if (connected || (Holds(name, "vid_") && Holds(name, "pid_")) || supported())
        return DEVLIST_OTHER;
    return 0;
}

}  // namespace

DevFilterTable BuildDeviceFilter() {
    DevFilterTable filter{};
    size_t i = 0;
    for (uint16_t base : kProductBases)
        filter.pairs[i++] = {static_cast<uint32_t>(DEV_MAKER_VID) << 16 | base, 0xFFFFFF00};
    return filter;
}

uint32_t ParseDeviceList(const DeviceListContext& context, const char* multiString, uint32_t length,
                         DeviceListTable* out) {
    // Zeroed before the early return, so null or empty input leaves count 0.
    std::memset(out, 0, sizeof(*out));
    uint32_t skipped = 0;
    if (multiString == nullptr || length == 0 || multiString[0] == '\0') return 0;
    uint32_t pos = 0;
    while (pos < length) {
        const char* name = multiString + pos;
        const size_t rest = length - pos;
        // Bounded by the remaining bytes, so a buffer without its final NUL is never read past
        // length.
        const size_t len = strnlen(name, rest);
        if (len == rest) {
            // No terminator within the list: not a name.
            if (len != 0) {
                ++skipped;
                TW_DLG_LOG(LOG_LEVEL_FAILURE, "Device name not terminated, skipped");
            }
            break;
        }
        // Empty names, such as the multi-string's closing NUL, are stepped over and parsing goes
        // on.
        pos += static_cast<uint32_t>(len) + 1;
        if (len == 0) continue;
        // A record needs len+1 bytes, so a 259-character name fits and a 260-character one is
        // skipped.
        if (len >= kDeviceListPathCapacity) {
            ++skipped;
            TW_DLG_LOG(LOG_LEVEL_FAILURE, "Device name too long (%u), skipped", (unsigned)len);
            continue;
        }
        const uint32_t type = ClassifyName(context, name);
        if (type == 0) continue;
        // Names dropped as kind 0 are not counted; only names that would have been kept but find
        // the table full are.
        if (out->count == kDeviceListCapacity) {
            ++skipped;
            TW_DLG_LOG(LOG_LEVEL_FAILURE, "Device list full, skipped[%s]", name);
            continue;
        }
        DeviceListEntry& entry = out->entries[out->count++];
        entry.type = type;
        std::memcpy(entry.path, name, len + 1);
    }
    return skipped;
}

int CountDevicesOfType(const DeviceListTable& table, uint32_t type) {
    int n = 0;
    for (uint32_t i = 0; i < table.count; ++i)
        if (table.entries[i].type == type) ++n;
    return n;
}

int FindNotIgnoredDevice(const DeviceListTable& table, uint32_t type,
                         const std::function<bool(const char* path)>& isIgnored) {
    for (uint32_t i = 0; i < table.count; ++i) {
        const DeviceListEntry& entry = table.entries[i];
        if (entry.type != type) continue;
        if (isIgnored && isIgnored(entry.path)) continue;
        return static_cast<int>(i);
    }
    return -1;
}

void RotateReaderList(DeviceListTable* table, uint32_t n) {
    if (table->count < 2) return;
    for (uint32_t i = 0; i < table->count; ++i)
        if (table->entries[i].type != DEVLIST_READER) return;
    // n is taken modulo count: n 5 with 3 readers rotates twice, each step moving entry 0 to the
    // end.
    for (uint32_t k = 0; k < n % table->count; ++k) {
        DeviceListEntry first = table->entries[0];
        std::memmove(&table->entries[0], &table->entries[1],
                     (table->count - 1) * sizeof(DeviceListEntry));
        table->entries[table->count - 1] = first;
    }
}
