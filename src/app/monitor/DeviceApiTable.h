// The device-API calls the device threads make, as a table, so that a test
// can watch them (count the disconnects, refuse an open) around the real ones.
#pragma once
#include <cstdint>
#include <functional>

#include "device/DevInfoBlock.h"
#include "device/DevTypes.h"

struct DeviceApiTable {
    std::function<uint32_t(DevFilterTable filter, char* listOut, uint32_t* lenInOut)> EnumDevices;
    std::function<uint32_t(const char* readerName, uint32_t* supportedOut)> IsSupportedReaderCard;
    std::function<uint32_t(const char* path, uint32_t* handleOut)> FidoHIDConnect;
    std::function<uint32_t(uint32_t handle)> FidoHIDDisConnect;
    std::function<uint32_t(uint32_t handle, DevInfoBlock* out)> FidoGetDevInfo;
    std::function<uint32_t(uint32_t handle, uint32_t* minLenOut)> FidoGetMinPinLen;
    std::function<uint32_t(uint32_t handle, uint8_t* statusOut)> KaFidoGetComplexPinStatus;
    std::function<uint32_t(uint32_t handle, uint32_t* presentOut)> FidoHIDCheckState;

    // The device API itself.
    static DeviceApiTable Real();
};
