// ISO 7816 SELECT by name of the two applets a key's card side carries.
#pragma once
#include <cstdint>

// 00 A4 04 00 08 + FIDO_AID A0 00 00 06 47 2F 00 01.
extern const uint8_t SELECT_FIDO_APPLET[13];
// 00 A4 04 00 08 + OTP_APPLET_AID F0 00 00 01 4F 74 70 01.
extern const uint8_t SELECT_OTP_APPLET[13];
