// The encryption of OTP and HOTP writes: the key's point from the OTP key
// agreement, a fresh host key pair, the shared secret, and the payload
// padded and encrypted under it behind the host's point.
#pragma once
#include <cstdint>
#include <vector>

#include "device/managers/OtpPort.h"

struct OtpSession {
    uint8_t hostPoint[64];
    uint8_t sharedX[32];  // X of the shared point
    uint8_t key[32];      // SHA-256 of X
    OtpSession() = default;
    OtpSession(const OtpSession&) = delete;
    OtpSession& operator=(const OtpSession&) = delete;
    ~OtpSession();
};

// The IV of account writes, the same for every add and delete.
extern const uint8_t OTP_ACCOUNT_IV[16];

// 80 C5 01 00 00; the reply must be the key's point and 90 00 (66 bytes):
// another status word is its code, another length 1. Then the shared
// secret with a fresh host key pair.
uint32_t OtpAgree(OtpPort& port, OtpSession* session);
// Bytes of the APDU data for a plaintext of len bytes: the host's point and
// the padded ciphertext.
uint32_t OtpSealedDataLen(uint32_t plainLen);
// head, Lc, the host's point and the plaintext padded (PKCS#7) and
// encrypted with AES-256-CBC under the session key. The Lc takes three
// bytes when one cannot hold it.
uint32_t OtpSealApdu(const OtpSession& session, const uint8_t head[4], const uint8_t iv[16],
                     const uint8_t* plain, uint32_t len, std::vector<uint8_t>* apdu);
