#include "app/monitor/DeviceApiTable.h"

#include "device/DevApi.h"

DeviceApiTable DeviceApiTable::Real() {
    DeviceApiTable api;
    api.EnumDevices = ::EnumDevices;
    api.IsSupportedReaderCard = ::IsSupportedReaderCard;
    api.FidoHIDConnect = ::FidoHIDConnect;
    api.FidoHIDDisConnect = ::FidoHIDDisConnect;
    api.FidoGetDevInfo = ::FidoGetDevInfo;
    api.FidoGetMinPinLen = ::FidoGetMinPinLen;
    api.KaFidoGetComplexPinStatus = ::KaFidoGetComplexPinStatus;
    api.FidoHIDCheckState = ::FidoHIDCheckState;
    return api;
}
