// The HOTP slot and the random bytes of a key that takes the maker's APDUs.
// A proposed seed comes from the key over feature reports and from the host
// on a card; the key's challenge (for fingerprint authorisation) always
// comes from the key.
#include "device/managers/GmDevManager.h"
#include "device/otp/OtpOps.h"

uint32_t GmDevManager::GetDeviceRandom(DevRecord* h, uint8_t* out, uint32_t n) {
    if (h == nullptr || m_driver == nullptr) return DEV_ERR_BAD_PARAM;
    CallbackPort port = OtpApduPort(h);
    return DeviceRandom(port, out, n);
}

uint32_t GmDevManager::SeedRandom(DevRecord* h, uint8_t* out, uint32_t n) {
    if (m_u4Type == DEV_TYPE_GM_CCID) return DevManagerCommon::SeedRandom(h, out, n);
    return GetDeviceRandom(h, out, n);
}
