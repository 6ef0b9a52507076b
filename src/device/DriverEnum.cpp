/*
 * Builds the device list. HID interface paths are trimmed, parsed for their vendor and product ids
 * and filtered. PC/SC reader names are filtered by the id ParseReaderPid reads from them.
 * EnumDevices joins both halves into one list of NUL-ended names with an extra closing NUL. A
 * failed reader list only empties the reader half, while a failed HID enumeration fails the whole
 * call.
 */
#include "device/DriverEnum.h"

#include <winscard.h>

#include <atomic>
#include <cstring>

#include "device/DevPath.h"
#include "device/Driver.h"
#include "device/PcscHandles.h"
#include "device/hid/HidDevice.h"
#include "runtime/KaLog.h"
#include "runtime/KaSystem.h"

namespace {

void AppendMultiString(std::string* list, const std::vector<std::string>& names) {
    for (const auto& name : names) {
        list->append(name);
        list->push_back('\0');
    }
}

}  // namespace

uint32_t HidEnumDevices(std::vector<std::string>* out, const DevFilterTable& filter,
                        uint32_t flags) {
    std::vector<hid::HidDeviceInfo> devices;
    uint32_t err = hid::HidEnumerate(&devices);
    if (err != 0) return err;
    for (const auto& device : devices) {
        std::string path = device.path;
        // Paths too long for a record are dropped here, so they never reach a Connect that would
        // refuse them.
        if (path.size() >= DEV_PATH_CAPACITY) continue;  // no record could hold it
        char buffer[DEV_PATH_CAPACITY] = {};
        std::memcpy(buffer, path.c_str(), path.size());
        uint32_t len = static_cast<uint32_t>(path.size());
        HidTrimDevicePath(&len, buffer);
        uint16_t vid = 0, pid = 0, iface = 0;
        ParseHidPath(buffer, &vid, &pid, &iface);
        // A path without vid_ leaves vid and pid at 0, so its id is 0. No filter pair can match
        // that id, because a pair whose value is 0 ends the table.
        uint32_t id = static_cast<uint32_t>(vid) << 16 | pid;
        if (Driver::MatchFilter(filter, id) == 0) out->emplace_back(buffer);
    }
    return 0;
}

uint32_t CcidListReaders(std::vector<std::string>* out, const DevFilterTable& filter,
                         uint32_t flags) {
    PcscHandles pcsc;
    if (pcsc.Establish(SCARD_SCOPE_USER) != SCARD_S_SUCCESS) return 0xFFFFFFFF;
    DWORD size = 0;
    LONG rv = SCardListReaders(pcsc.context(), nullptr, nullptr, &size);
    std::vector<char> names;
    // The first call asks only for the size; fewer than 3 characters cannot hold one name plus the
    // two closing NULs.
    if (rv == SCARD_S_SUCCESS && size >= 3) {
        names.resize(size);
        rv = SCardListReaders(pcsc.context(), nullptr, names.data(), &size);
    }
    if (rv != SCARD_S_SUCCESS || size < 3 || names.empty()) {
        return rv == SCARD_S_SUCCESS || rv == static_cast<LONG>(SCARD_E_NO_READERS_AVAILABLE)
                   ? 0
                   : static_cast<uint32_t>(rv);
    }
    // Forces a final NUL, so the walk below ends inside the buffer whatever the service wrote.
    names.back() = '\0';
    for (const char* name = names.data(); *name != '\0'; name += std::strlen(name) + 1) {
        uint32_t id = 0;
        // A name that is not the maker's leaves id at 0, so it is dropped unless flags equals
        // ENUM_ALL_READERS.
        ParseReaderPid(name, &id);
        if (flags != ENUM_ALL_READERS && Driver::MatchFilter(filter, id) != 0) continue;
        out->emplace_back(name);
    }
    return 0;
}

uint32_t Driver::EnumDevices(DevFilterTable filter, char* out, uint32_t* lenInOut, uint32_t flags) {
    if (out == nullptr || lenInOut == nullptr) return DEV_ERR_BAD_PARAM;
    std::vector<std::string> hidPaths;
    uint32_t err = HidEnumDevices(&hidPaths, filter, flags);
    if (err != 0) {
        KA_LOG_RESULT(err);
        return err;
    }
    std::vector<std::string> readers;
    err = CcidListReaders(&readers, filter, flags);
    // A failed reader list is an empty one; it never fails the whole list.
    // The device threads list every half second: a missing PC/SC service is
    // logged when it goes missing (or its error changes), not on every pass.
    static std::atomic<uint32_t> lastReaderError{0};
    // exchange stores the new result and returns the previous one, shared by all threads. A run of
    // the same error is logged once, and success is never logged.
    if (lastReaderError.exchange(err) != err && err != 0)
        KA_LOG(LOG_LEVEL_TRACE, "u4Result = %08X", err);
    if (err != 0) readers.clear();
    if (hidPaths.empty() && !readers.empty()) {
        // A key that is also a card shows its reader first; give its HID
        // interfaces a moment to appear.
        KaSleep(500);
        err = HidEnumDevices(&hidPaths, filter, flags);
        if (err != 0) {
            KA_LOG_RESULT(err);
            return err;
        }
    }
    std::string list;
    AppendMultiString(&list, hidPaths);
    AppendMultiString(&list, readers);
    list.push_back('\0');
    // Example: paths "a" and "b" with no readers make "a\0b\0\0", 5 bytes, and an empty list is
    // one NUL. When the list does not fit, nothing is written and *lenInOut keeps the capacity.
    if (list.size() > *lenInOut) return DEV_ERR_BUFFER_TOO_SMALL;
    std::memcpy(out, list.data(), list.size());
    *lenInOut = static_cast<uint32_t>(list.size());
    return 0;
}
