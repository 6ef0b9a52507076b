// The encryption of OTP and HOTP writes: the key's point from the OTP key
// agreement, a fresh host key pair, the shared secret, and the payload
// padded and encrypted under it behind the host's point.
#pragma once
#include <cstdint>

#include "device/otp/OtpPort.h"

// Bytes of the APDU data for a plaintext of len bytes: the host's point and
// the padded ciphertext.
uint32_t OtpSealedDataLen(uint32_t plainLen);

// Where the IV of a sealed write comes from: the fixed IV of account
// writes (the same for every add and delete), or the head of the session's
// shared X (the HOTP slot).
enum class OtpSealIv { Account, SharedX };

// One encrypted write: the OTP applet selected where the transport needs
// it, the key agreement (80 C5 01 00 00, answered by the key's point and
// 90 00 in 66 bytes: another status word is its code, another length 1),
// then head, Lc, the host's point and the plaintext padded (PKCS#7) and
// encrypted with AES-256-CBC under the session key; the Lc takes three
// bytes when one cannot hold it. 0 for a reply of 90 00, else the first
// failure: the step that found it logged it (a failed exchange, the port).
uint32_t OtpSealedWrite(OtpPort& port, const uint8_t head[4], OtpSealIv iv, const uint8_t* plain,
                        uint32_t len);
