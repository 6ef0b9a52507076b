#include "device/ctap/CtapReset.h"

#include "device/DevTypes.h"
#include "runtime/KaLog.h"

uint32_t ResetStatusToResult(uint8_t status) {
    switch (status) {
        case 0:
            return 0;
        case CTAP2_ERR_USER_ACTION_TIMEOUT:
            return DEV_ERR_RESET_TIMEOUT;
        case CTAP2_ERR_NOT_ALLOWED:
            return DEV_ERR_RESET_NOT_ALLOWED;
        default:
            return DEV_ERR_KEY_REFUSED;
    }
}

uint32_t CtapResetKey(CtapLink& link) {
    const uint8_t request = CTAP_RESET;
    SecureBytes reply;
    uint32_t r = link.Ctap(&request, 1, false, &reply);
    if (r != 0) return r;  // logged by the link
    r = ResetStatusToResult(reply[0]);
    // The key's answer to a reset is its status byte alone: anything behind
    // a success is no reply to this request.
    if (r == 0 && reply.size() != 1) r = DEV_ERR_BAD_REPLY;
    if (r != 0) KA_LOG_RESULT(r);
    return r;
}
