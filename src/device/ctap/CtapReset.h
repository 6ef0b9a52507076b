// authenticatorReset (0x07): the key erases its credentials and PIN once
// the user touches it, within its time after power-up.
#pragma once
#include <cstdint>

#include "device/ctap/CtapLink.h"

constexpr uint8_t CTAP_RESET = 0x07;
constexpr uint8_t CTAP2_ERR_USER_ACTION_TIMEOUT = 0x2F;
constexpr uint8_t CTAP2_ERR_NOT_ALLOWED = 0x30;

// 0 for a reply of the status byte 0 alone; DEV_ERR_RESET_TIMEOUT when
// nobody touched the key; DEV_ERR_RESET_NOT_ALLOWED when it was powered up
// too long ago; DEV_ERR_KEY_REFUSED for another refusal; DEV_ERR_BAD_REPLY
// for a success with bytes behind it; or the link's error.
uint32_t CtapResetKey(CtapLink& link);
// The status mapping alone.
uint32_t ResetStatusToResult(uint8_t status);
