/*
 * Builds the table of device API calls and keeps the one in use in a single shared slot.
 * CurrentDeviceApi reads it atomically and ScopedDeviceApi swaps it atomically. Each caller holds
 * a shared_ptr, so a table that has been replaced lives until its last holder lets it go.
 */
#include "app/monitor/DeviceApiTable.h"

#include <atomic>

#include "device/DevApi.h"

// Each member is set to the device API function of the same name.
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

    api.FidoSetPin = ::FidoSetPin;
    api.FidoChangePin = ::FidoChangePin;
    api.FidoVerifyPin = ::FidoVerifyPin;
    api.FidoReset = ::FidoReset;
    api.FidoEnumCredentials = ::FidoEnumCredentials;
    api.FidoDeleteCredential = ::FidoDeleteCredential;
    api.FidoFpEnroll = ::FidoFpEnroll;
    api.FidoFpEnrollNoAuth = ::FidoFpEnrollNoAuth;
    api.FidoFpGetEnrollState = ::FidoFpGetEnrollState;
    api.FidoFpVerify = ::FidoFpVerify;
    api.FidoFpDelete = ::FidoFpDelete;
    api.FidoFpRename = ::FidoFpRename;
    api.FidoFpEnum = ::FidoFpEnum;
    api.FidoFpGetInfo = ::FidoFpGetInfo;
    api.FidoCancel = ::FidoCancel;

    api.OTPEnumAccount = ::OTPEnumAccount;
    api.OTPGetUsage = ::OTPGetUsage;
    api.OTPAddAccount = ::OTPAddAccount;
    api.OTPDeleteAccount = ::OTPDeleteAccount;
    api.OTPRefreshToken = ::OTPRefreshToken;
    api.OTPRefreshTouchToken = ::OTPRefreshTouchToken;
    api.OTPGenerateSeed = ::OTPGenerateSeed;
    api.OTPWriteHotpSeed = ::OTPWriteHotpSeed;
    api.OTPDeleteHotpSeed = ::OTPDeleteHotpSeed;
    api.FidoSetInterfaces = ::FidoSetInterfaces;
    api.FidoEnableAutoEnter = ::FidoEnableAutoEnter;
    api.FidoSetNumericKeypad = ::FidoSetNumericKeypad;
    return api;
}

namespace {

// Created on first use, holding the device API's own table, so callers see the device API until a
// scope replaces it.
std::shared_ptr<const DeviceApiTable>& Slot() {
    static std::shared_ptr<const DeviceApiTable> slot =
        std::make_shared<const DeviceApiTable>(DeviceApiTable::Real());
    return slot;
}

}  // namespace

// The copy returned shares ownership, which keeps that table alive after the slot moves on.
std::shared_ptr<const DeviceApiTable> CurrentDeviceApi() {
    return std::atomic_load(&Slot());
}

// The exchange returns the table that was in place, which is kept so it can be put back.
ScopedDeviceApi::ScopedDeviceApi(DeviceApiTable table)
    : m_previous(std::atomic_exchange(&Slot(),
                                      std::make_shared<const DeviceApiTable>(std::move(table)))) {}

// Puts back the table that was in place when this scope started. Ending scopes in any order but
// the reverse of their start would put back a table whose scope has already ended.
ScopedDeviceApi::~ScopedDeviceApi() {
    std::atomic_store(&Slot(), m_previous);
}
