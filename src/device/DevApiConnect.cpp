// Listing, opening and closing devices through the device API, and the
// choice of a device's manager.
#include <cstring>

#include "device/DevApi.h"
#include "device/DevHandleMap.h"
#include "device/DevPath.h"
#include "device/Driver.h"
#include "device/managers/FidoDevManager.h"
#include "device/managers/GmDevManager.h"
#include "device/managers/ReaderDevManager.h"
#include "runtime/KaLog.h"
#include "runtime/KaWinError.h"

namespace {

// Opens the device with a new manager of the type and hands out a handle.
uint32_t ConnectAndRegister(std::unique_ptr<IDevManager> manager, const char* path, uint32_t type,
                            uint32_t* handleOut) {
    if (manager == nullptr) return KA_ERROR_NOT_ENOUGH_MEMORY;
    DevRecord* rec = nullptr;
    uint32_t r = manager->Connect(path, &rec, type);
    if (r != 0) return r;
    uint32_t handle = DevHandleMap::Instance().Register(std::move(manager), rec);
    if (handle == 0) return KA_ERROR_NOT_ENOUGH_MEMORY;
    *handleOut = handle;
    return 0;
}

}  // namespace

uint32_t EnumDevices(DevFilterTable filter, char* listOut, uint32_t* lenInOut) {
    return Driver::EnumDevices(filter, listOut, lenInOut, ENUM_ALL_READERS);
}

std::unique_ptr<IDevManager> CreateDevManager(uint32_t type) {
    switch (type) {
        case DEV_TYPE_GM_HID:
        case DEV_TYPE_GM_CCID:
            return std::make_unique<GmDevManager>(type);
        case DEV_TYPE_FIDO:
            return std::make_unique<FidoDevManager>();
        case DEV_TYPE_READER:
            return std::make_unique<ReaderDevManager>();
        default:
            return nullptr;
    }
}

uint32_t FidoHIDConnect(const char* devNameUtf8, uint32_t* handleOut) {
    if (devNameUtf8 == nullptr || handleOut == nullptr) return DEV_ERR_BAD_PARAM;
    const uint32_t kind = ClassifyDevicePath(devNameUtf8);
    uint32_t type;
    if ((kind & 0xFFFF) == DEV_KIND_CCID) {
        // A reader: a card that answers the maker's information APDU is one
        // of the maker's keys; any other card is driven as a FIDO card.
        auto gm = std::make_unique<GmDevManager>(DEV_TYPE_GM_CCID);
        DevRecord* rec = nullptr;
        if (gm->Connect(devNameUtf8, &rec, DEV_TYPE_GM_CCID) == 0) {
            DevInfoBlock probe{};
            if (gm->FidoGetDevInfo(rec, &probe) == 0) {
                uint32_t handle = DevHandleMap::Instance().Register(std::move(gm), rec);
                if (handle == 0) return KA_ERROR_NOT_ENOUGH_MEMORY;
                *handleOut = handle;
                return 0;
            }
            // The probe's connection is closed before the reader is opened
            // again for its other manager.
            gm->Disconnect(rec);
        }
        type = DEV_TYPE_READER;
    } else {
        type = (kind & DEV_KIND_BIT_CTAPHID) ? DEV_TYPE_FIDO : DEV_TYPE_GM_HID;
    }
    return ConnectAndRegister(CreateDevManager(type), devNameUtf8, type, handleOut);
}

uint32_t FidoHIDDisConnect(uint32_t handle) {
    std::shared_ptr<DevEntry> entry = DevHandleMap::Instance().Unregister(handle);
    if (entry == nullptr) return DEV_ERR_UNKNOWN_HANDLE;
    // Dropping the last reference disconnects; a call still running on the
    // handle holds one, and the device closes when it returns.
    return 0;
}

uint32_t FidoHIDCheckState(uint32_t handle, uint32_t* presentOut) {
    // Checked first: an unknown handle must not be written through a null
    // pointer.
    if (presentOut == nullptr) return DEV_ERR_BAD_PARAM;
    std::shared_ptr<DevEntry> entry = DevHandleMap::Instance().Find(handle);
    if (entry == nullptr) {
        *presentOut = 0;
        return 0;
    }
    return entry->manager->FidoHIDCheckState(entry->rec, presentOut);
}
