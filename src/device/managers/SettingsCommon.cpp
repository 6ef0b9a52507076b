/*
 * Builds the single-item configuration APDU and checks or converts the values that the managers'
 * option writes send.
 */
#include "device/managers/SettingsCommon.h"

#include "device/DevInfoBlock.h"
#include "device/DevTypes.h"
#include "runtime/KaLog.h"

void BuildConfigApdu(uint8_t item, uint8_t value, uint8_t out[CONFIG_APDU_LEN]) {
    out[0] = 0x80;
    out[1] = 0xC5;
    out[2] = 0x02;
    out[3] = item;
    out[4] = 0x01;
    out[5] = value;
}

uint32_t CheckDisableMask(uint8_t mask) {
    constexpr uint8_t kAll = DEV_IF_FIDO | DEV_IF_OTP | DEV_IF_CCID;
    // With kAll as the three interface bits, a mask equal to kAll is refused, and so is a mask
    // with any other bit; 0 passes.
    if ((mask & ~kAll) != 0 || mask == kAll) {
        KA_LOG_PARAM_FAIL("FidoSetInterfaces", "a mask that switches every interface off");
        return DEV_ERR_BAD_PARAM;
    }
    return 0;
}

uint8_t AutoEnterValue(uint32_t on) {
    return on != 0 ? 0 : 1;
}

uint8_t NumericKeypadValue(uint8_t on) {
    return on != 0 ? 1 : 0;
}
