/*
 * Passes up to 255 data bytes, or any length over extended length; otherwise logs and returns
 * DEV_ERR_BAD_PARAM.
 */
#include "device/ApduLength.h"

#include "device/DevTypes.h"
#include "runtime/KaLog.h"

uint32_t CheckApduDataFits(const char* operation, uint32_t dataLen, bool extendedLength) {
    if (dataLen <= SHORT_APDU_DATA_MAX || extendedLength) return 0;
    KA_LOG_PARAM_FAIL(operation, "data too long for a short APDU, and no extended length");
    return DEV_ERR_BAD_PARAM;
}
