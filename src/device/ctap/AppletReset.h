// Returning a key's smart-card applets to their factory state: OpenPGP
// (blocked admin PIN, TERMINATE DF, ACTIVATE FILE) and PIV (default
// management key, or blocked PIN and PUK and the applet reset, then the
// default objects), each inside the card OS's special mode.
#pragma once
#include <cstdint>

#include "device/ctap/ApduLink.h"

// The PIV default management key (three-key 3DES).
extern const uint8_t PIV_DEFAULT_MGMT_KEY[24];

uint32_t ResetOpenPgpApplet(ApduLink& link);
uint32_t ResetPivApplet(ApduLink& link);
// OpenPGP first (its result is not looked at), then PIV, whose result this is.
uint32_t ResetApplets(ApduLink& link);
