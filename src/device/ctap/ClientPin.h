// The CTAP2 clientPIN command (0x06) with PIN protocol one, as every manager
// sends it: the key agreement, setting and changing the PIN, and the three
// kinds of token. Requests are built byte for byte in the form the keys
// expect (map keys in this order, some 16-byte strings with the long
// length head); replies are read strictly, within their bounds.
#pragma once
#include <string.h>

#include <cstdint>

#include "device/SecureBytes.h"
#include "device/ctap/CtapLink.h"
#include "device/ctap/PinProtocol.h"

constexpr uint8_t CTAP_CLIENT_PIN = 0x06;
constexpr uint32_t PIN_TOKEN_MAX = 32;
// Token permissions.
constexpr uint8_t PERMISSION_CRED_MGMT = 0x04;
constexpr uint8_t PERMISSION_AUTHNR_CFG = 0x20;

// CTAP status bytes the PIN operations map.
constexpr uint8_t CTAP2_ERR_PIN_INVALID = 0x31;
constexpr uint8_t CTAP2_ERR_PIN_BLOCKED = 0x32;
constexpr uint8_t CTAP2_ERR_PIN_AUTH_INVALID = 0x33;
constexpr uint8_t CTAP2_ERR_PIN_AUTH_BLOCKED = 0x34;
// A command that needs a token came without one ("PIN required" in CTAP 2.0).
constexpr uint8_t CTAP2_ERR_PUAT_REQUIRED = 0x36;

// The token requests the managers send.
enum class TokenRequest {
    PinToken,                 // getPinToken (5)
    PinTokenCredMgmt,         // with permissions (9), credential management, the key's point first
    PinTokenConfig,           // with permissions (9), configuration, pinHashEnc with head 58 10
    PinTokenConfigShortHash,  // the same with pinHashEnc under head 50
    UvTokenCredMgmt,          // getPinUvAuthTokenUsingUvWithPermissions (6), credential management
};

struct PinToken {
    uint8_t bytes[PIN_TOKEN_MAX] = {};
    uint32_t len = 0;
    PinToken() = default;
    PinToken(const PinToken&) = delete;
    PinToken& operator=(const PinToken&) = delete;
    ~PinToken() { explicit_bzero(bytes, sizeof(bytes)); }
};

// One agreement with the key: the platform's public point and the secret.
struct PinSession {
    uint8_t platformPoint[PIN_POINT_LEN] = {};
    uint8_t secret[PIN_SECRET_LEN] = {};
    PinSession() = default;
    PinSession(const PinSession&) = delete;
    PinSession& operator=(const PinSession&) = delete;
    ~PinSession() { explicit_bzero(secret, sizeof(secret)); }
};

// The key's point from a getKeyAgreement reply (status byte first): status
// 0, at least 81 bytes, the COSE key A1 01 A5 01 02 03 38 18 20 01 21 58 20
// X 22 58 20 Y exactly. False for anything else.
bool ParseKeyAgreement(const uint8_t* reply, size_t len, uint8_t point[PIN_POINT_LEN]);
// The encrypted token of a token reply (status byte 0 first): the reply is
// exactly A1 02 50 + 16 bytes or A1 02 58 20 + 32 bytes behind the status.
bool ParseTokenReply(const uint8_t* reply, size_t len, const uint8_t** enc, uint32_t* encLen);

// Key agreement through the link and the shared secret. A reply that is not
// a well-formed key agreement gives DEV_ERR_BAD_REPLY.
uint32_t OpenPinSession(CtapLink& link, PinSession* session);

// Each operation runs its own key agreement. 0 means the key answered, with
// its CTAP status in *status; else a transport, link or crypto error.
// A new PIN must be 1 to 63 bytes (DEV_ERR_BAD_PARAM, nothing sent).
uint32_t ClientPinSetPin(CtapLink& link, const char* pin, uint32_t len, uint8_t* status);
uint32_t ClientPinChangePin(CtapLink& link, const char* curPin, uint32_t curLen, const char* newPin,
                            uint32_t newLen, uint8_t* status);
// The same as the managers report them: setPIN 0, DEV_ERR_PIN_ALREADY_SET
// when the key has a PIN (SetPinStatusToResult), DEV_ERR_KEY_REFUSED for
// any other refusal; changePIN the key's status itself (0x31 a wrong PIN,
// 0x32 blocked).
uint32_t SetPinResult(CtapLink& link, const char* pin, uint32_t len);
// A key that has a PIN refuses setPIN with 0x33 (PIN auth invalid) or, some
// keys, 0x30 (not allowed).
uint32_t SetPinStatusToResult(uint8_t status);
uint32_t ChangePinResult(CtapLink& link, const char* curPin, uint32_t curLen, const char* newPin,
                         uint32_t newLen);
// With status 0 the token is in *token; a malformed token reply is
// DEV_ERR_BAD_TOKEN. pin is unused for the UV token.
uint32_t ClientPinGetToken(CtapLink& link, TokenRequest kind, const char* pin, uint32_t pinLen,
                           PinToken* token, uint8_t* status);

// The request bytes, for the session's point and the given parts.
void BuildSetPin(const uint8_t point[PIN_POINT_LEN], const uint8_t pinAuth[PIN_AUTH_LEN],
                 const uint8_t newPinEnc[PIN_BLOCK_LEN], SecureBytes* out);
void BuildChangePin(const uint8_t point[PIN_POINT_LEN], const uint8_t newPinEnc[PIN_BLOCK_LEN],
                    const uint8_t pinAuth[PIN_AUTH_LEN], const uint8_t pinHashEnc[PIN_HASH_LEN],
                    SecureBytes* out);
void BuildTokenRequest(TokenRequest kind, const uint8_t point[PIN_POINT_LEN],
                       const uint8_t pinHashEnc[PIN_HASH_LEN], SecureBytes* out);

// What a token refusal other than a wrong or blocked PIN gives.
enum class OtherRefusal {
    KeyStatus,   // the key's status itself
    KeyRefused,  // DEV_ERR_KEY_REFUSED
};

// The token routines the PIN-protected operations call, over whichever
// link the manager opened. A wrong or blocked PIN gives DEV_ERR_PIN_INVALID
// or DEV_ERR_PIN_BLOCKED; transport, link and crypto errors come as they are.
// getPinToken; any other refusal is the key's status.
uint32_t FidoGetPinToken(CtapLink& link, const char* pin, uint32_t pinLen, PinToken* token);
// The token with the credential-management permission.
uint32_t FidoGetPinTokenWithPermissions(CtapLink& link, const char* pin, uint32_t pinLen,
                                        PinToken* token, OtherRefusal otherRefusal);
// The UV token with the credential-management permission: the key's own
// status is the result (a time-out, a finger not recognised, a blocked
// sensor).
uint32_t FidoGetUvToken(CtapLink& link, PinToken* token);

// The results of the token routines: 0x31 and 0x33 are a wrong PIN, 0x32
// and 0x34 a blocked one; any other status is itself the result.
uint32_t TokenStatusToResult(uint8_t status);
// Hands a token to a caller's outputs, each only when it is not null.
void CopyTokenOut(const PinToken& token, uint8_t* tokenOut, uint32_t* tokenLenOut);
// A PIN argument: null with a length is a bad argument.
bool PinArgumentOk(const char* pin, uint32_t len);
// A new PIN is 1 to 63 bytes: it must fit the 64-byte block with a zero
// after it.
bool NewPinArgumentOk(const char* pin, uint32_t len);
