#include "app/dialogs/EnrolmentEnd.h"

#include "app/pages/FpVerification.h"
#include "device/DevTypes.h"
#include "runtime/KaWinError.h"

namespace {

constexpr uint32_t kTimedOutLow = 0x6FF9;
constexpr uint32_t kSlotTaken = DEV_ERR_CARD_SW | 0x6A89;
constexpr uint32_t kFull = DEV_ERR_CARD_SW | 0x6A84;
constexpr uint32_t kCancelled = DEV_ERR_CARD_SW | 0x6FF8;
// CTAP2_ERR_FP_DATABASE_FULL.
constexpr uint32_t kCtapFull = 0x17;
// CTAP2_ERR_KEEPALIVE_CANCEL.
constexpr uint32_t kCtapCancelled = 0x2D;

// The system's codes that share their values with CTAP statuses: what a
// failed exchange gives, never the key's answer.
bool SystemError(uint32_t result) {
    for (uint32_t code : {KA_ERROR_FILE_NOT_FOUND, KA_ERROR_ACCESS_DENIED, KA_ERROR_INVALID_HANDLE,
                          KA_ERROR_NOT_ENOUGH_MEMORY, KA_ERROR_GEN_FAILURE, KA_ERROR_NOT_SUPPORTED,
                          KA_ERROR_INVALID_PARAMETER, KA_ERROR_DISK_FULL, KA_ERROR_SEM_TIMEOUT,
                          KA_ERROR_INSUFFICIENT_BUFFER, KA_ERROR_BUSY, KA_ERROR_ALREADY_EXISTS})
        if (result == code) return true;
    return false;
}

// The key answered: a status word, or on a CTAP 2.1 key a CTAP status.
// Anything else is an exchange that failed or a key gone (a transport's
// code, the device layer's 1 for a reply it could not read or a handle
// closed).
bool KeyAnswered(uint32_t result, bool ctap21Bio) {
    if ((result & 0xFFFF0000) == DEV_ERR_CARD_SW) return true;
    return ctap21Bio && result > DEV_ERR_BAD_REPLY && result <= 0xFF && !SystemError(result);
}

bool KnownRefusal(uint32_t result, bool ctap21Bio) {
    if (result == kSlotTaken || result == kFull || result == kCancelled) return true;
    // Not verified, in either dialect's words.
    if (RefusedForWantOfVerification(result, false) ||
        RefusedForWantOfVerification(result, ctap21Bio))
        return true;
    return ctap21Bio && (result == kCtapFull || result == kCtapCancelled);
}

}  // namespace

EnrolmentEnd ReadEnrolmentResult(uint32_t result, bool ctap21Bio) {
    if (result == 0) return EnrolmentEnd::kDone;
    if ((result & 0xFFFF) == kTimedOutLow) return EnrolmentEnd::kTimedOut;
    if (result == DEV_ERR_FP_MISMATCH) return EnrolmentEnd::kFingerRejected;
    if (KnownRefusal(result, ctap21Bio) || !KeyAnswered(result, ctap21Bio))
        return EnrolmentEnd::kRefused;
    return EnrolmentEnd::kFingerRejected;
}
