// PIN/UV auth protocol one, the host's side: the shared secret and the
// objects built with it. Every buffer here holds a secret; callers wipe
// theirs, and these functions wipe everything of their own.
#pragma once
#include <cstdint>

#include "runtime/KaResult.h"

constexpr uint32_t PIN_POINT_LEN = 64;    // X || Y of a P-256 point
constexpr uint32_t PIN_PRIVATE_LEN = 32;  // a P-256 private key
constexpr uint32_t PIN_SECRET_LEN = 32;   // the shared secret
constexpr uint32_t PIN_HASH_LEN = 16;     // first half of SHA-256 of the PIN
constexpr uint32_t PIN_AUTH_LEN = 16;     // first half of HMAC-SHA-256
constexpr uint32_t PIN_BLOCK_LEN = 64;    // a new PIN padded with zeros
// The longest new PIN: the padded block must end with at least one zero.
constexpr uint32_t PIN_MAX_LEN = PIN_BLOCK_LEN - 1;

// The shared secret with a key: a fresh P-256 platform key pair, ECDH with
// the key's point, SHA-256 of the product's X coordinate. The platform's
// public point goes to platformPoint. The PIN, OTP and fingerprint
// operations all agree their secrets through this one function. The HOTP
// seed write also needs the X coordinate itself (its IV): sharedX, when
// given, receives it.
KaResult DeriveSharedSecret(const uint8_t keyPoint[PIN_POINT_LEN],
                            uint8_t platformPoint[PIN_POINT_LEN], uint8_t secret[PIN_SECRET_LEN],
                            uint8_t* sharedX = nullptr);
// The same from a given platform private key.
KaResult DeriveSharedSecretWith(const uint8_t privateKey[PIN_PRIVATE_LEN],
                                const uint8_t keyPoint[PIN_POINT_LEN],
                                uint8_t secret[PIN_SECRET_LEN]);

// pinHashEnc: AES-256-CBC (zero IV) of the first 16 bytes of SHA-256(PIN).
KaResult PinHashEnc(const uint8_t secret[PIN_SECRET_LEN], const char* pin, uint32_t len,
                    uint8_t out[PIN_HASH_LEN]);
// newPinEnc: the PIN (1 to 63 bytes) in a zero-filled 64-byte block, AES-256-CBC.
KaResult NewPinEnc(const uint8_t secret[PIN_SECRET_LEN], const char* pin, uint32_t len,
                   uint8_t out[PIN_BLOCK_LEN]);
// pinAuth and pinUvAuthParam: the first 16 bytes of HMAC-SHA-256.
KaResult PinAuth(const uint8_t* key, uint32_t keyLen, const uint8_t* data, uint32_t len,
                 uint8_t out[PIN_AUTH_LEN]);
// A token from its encrypted form (16 or 32 bytes), AES-256-CBC, zero IV.
KaResult DecryptToken(const uint8_t secret[PIN_SECRET_LEN], const uint8_t* enc, uint32_t len,
                      uint8_t* out);
