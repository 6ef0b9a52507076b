// One pass of the device list: the enumeration filter, the table of the
// paths it returned with their kinds, and the choice of the one to connect.
#pragma once
#include <cstdint>
#include <functional>
#include <string>

#include "device/DevTypes.h"

// Kinds of a listed path, in the order they are preferred.
enum DeviceListType : uint32_t {
    DEVLIST_PREFERRED_HID = 1,  // interface 1 ("mi_01"), or 0 when FIDO is not reachable
    DEVLIST_OTHER_HID = 2,      // the other of those two interfaces
    DEVLIST_OTHER = 3,          // any other key path, or a supported card
    DEVLIST_READER = 4,         // a card reader that holds a supported card
};

constexpr uint32_t kDeviceListCapacity = 32;
constexpr uint32_t kDeviceListPathCapacity = 260;  // NUL included

struct DeviceListEntry {
    uint32_t type;
    char path[kDeviceListPathCapacity];
};

struct DeviceListTable {
    uint32_t count;
    DeviceListEntry entries[kDeviceListCapacity];
};

// What the parse needs to know besides the list itself.
struct DeviceListContext {
    // The FIDO interface cannot be opened: interface 0 is preferred.
    bool noAdmin = false;
    // Path of the connected key (empty when none): listed without probing.
    std::string connectedPath;
    // The supported-card check (IsSupportedReaderCard).
    std::function<bool(const char* name)> isSupportedCard;
};

// The enumeration filter: the maker's vendor id with the product-id families
// of its keys, the low byte of the product id ignored.
DevFilterTable BuildDeviceFilter();

// Fills `out` (zeroed first) from the multi-string of `length` bytes. Names
// too long for a record, and names beyond the table's capacity, are skipped
// and logged. Returns the number of names skipped that way.
uint32_t ParseDeviceList(const DeviceListContext& context, const char* multiString, uint32_t length,
                         DeviceListTable* out);

int CountDevicesOfType(const DeviceListTable& table, uint32_t type);
// Index of the first record of the type for which isIgnored is false (the
// callback logs the ones it passes over), or -1.
int FindNotIgnoredDevice(const DeviceListTable& table, uint32_t type,
                         const std::function<bool(const char* path)>& isIgnored);
// When every record is a reader: moves the first path to the end n times, so
// that each pass starts its search at another reader.
void RotateReaderList(DeviceListTable* table, uint32_t n);
