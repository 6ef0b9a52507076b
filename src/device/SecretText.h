// The secret of an OTP account or the HOTP seed as the user types it:
// Base32 (RFC 4648, upper case, '=' padding optional) or hex, two digits a
// byte. One decoder and one bound for every caller: a text is taken only
// when it decodes whole to 1..OTP_SECRET_MAX bytes.
#pragma once
#include <cstdint>

#include "device/OtpAccount.h"

// The characters of a NUL-terminated secret text worth reading: enough to
// see that a longer text is too long in either form, never a scan without
// end.
uint32_t SecretTextLength(const char* text);

// Decodes textLen characters of text. Hex: an odd last digit is ignored.
// 0 with the bytes in out and their count in *lenOut, or DEV_ERR_BAD_PARAM
// (nothing decoded is left in out) for a null argument, a character
// outside the form, a text that decodes to nothing or to more than
// OTP_SECRET_MAX bytes.
uint32_t DecodeSecretText(const char* text, uint32_t textLen, bool isHex,
                          uint8_t out[OTP_SECRET_MAX], uint32_t* lenOut);
