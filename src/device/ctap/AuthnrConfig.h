// Authenticator configuration: the CTAP 2.1 authenticatorConfig command
// (0x0D) for alwaysUv and the minimum PIN length, and the maker's vendor
// configuration items (APDU_CONFIG, 80 C5 02 P2) that the managers write.
#pragma once
#include <cstddef>
#include <cstdint>

#include "device/SecureBytes.h"
#include "device/ctap/ApduLink.h"
#include "device/ctap/CtapLink.h"

constexpr uint8_t CTAP_AUTHNR_CONFIG = 0x0D;
constexpr uint8_t CONFIG_TOGGLE_ALWAYS_UV = 0x02;
constexpr uint8_t CONFIG_SET_MIN_PIN_LENGTH = 0x03;
// The largest minimum PIN length a key can be asked for: a PIN is at most
// 63 bytes.
constexpr uint32_t CONFIG_MIN_PIN_LENGTH_MAX = 63;

// Vendor configuration items (P2 of APDU_CONFIG).
constexpr uint8_t CONFIG_ITEM_AUTO_ENTER = 0x02;
constexpr uint8_t CONFIG_ITEM_04 = 0x04;
constexpr uint8_t CONFIG_ITEM_NUMERIC_KEYPAD = 0x06;
constexpr uint8_t CONFIG_ITEM_07 = 0x07;
constexpr uint8_t CONFIG_ITEM_09 = 0x09;
constexpr uint8_t CONFIG_ITEM_COMPLEX_PIN = 0x0A;

// toggleAlwaysUv: 0D {1: 2}, or with a token (tokenLen not 0) 0D {1: 2,
// 3: 1, 4: auth}. A null token with a length is DEV_ERR_BAD_PARAM.
uint32_t BuildToggleAlwaysUv(const uint8_t* token, uint32_t tokenLen, SecureBytes* out);
// setMinPINLength: 0D {1: 3, 2: {1: m}} and, with a token, {3: 1, 4: auth}.
// m from 24 on is written 18 m; above 63 it is DEV_ERR_BAD_PARAM.
uint32_t BuildSetMinPinLength(uint32_t minLen, const uint8_t* token, uint32_t tokenLen,
                              SecureBytes* out);
// The items KaFidoConfig writes, in the order 04, 02, 06, for each argument
// other than -1: 04 and 06 take the argument's low byte, 02 (auto-enter,
// stored inverted) 1 for 0 and 0 otherwise. Returns how many there are.
struct ConfigItemWrite {
    uint8_t item;
    uint8_t value;
};
size_t KaFidoConfigItems(int32_t item04, int32_t item02, int32_t item06, ConfigItemWrite out[3]);
// APDU_CONFIG write of one item: 80 C5 02 item 01 value.
void BuildConfigItem(uint8_t item, uint8_t value, uint8_t out[6]);
// The complex-PIN item carrying a setMinPINLength request (built as
// BuildSetMinPinLength builds it): 80 C5 02 0A Lc + request.
uint32_t BuildComplexPinItem(uint32_t minLen, const uint8_t* token, uint32_t tokenLen,
                             SecureBytes* out);
// One authenticatorConfig request: 0 when the key's status is 0, else
// DEV_ERR_KEY_REFUSED; or the link's error.
uint32_t SendConfigRequest(CtapLink& link, const SecureBytes& request);
// A configuration item whose reply starts with the item's status byte, sent
// as a bare APDU: a status word other than 90 00 is its result, a status
// byte other than 0 the given refusal.
uint32_t WriteConfigItem(ApduLink& link, const uint8_t* apdu, uint32_t len, uint32_t refused);
// The 16 bytes of item 07: the first 16 bytes of SHA-256(data) twice as an
// AES-256 key, the challenge encrypted under it (CBC, zero IV).
uint32_t ItemSevenResponse(const uint8_t* data, uint32_t len, const uint8_t challenge[16],
                           uint8_t out[16]);
// 80 C5 02 07 11 + the 16 bytes + 1 when arg is not 0, else 0.
void BuildItemSeven(const uint8_t response[16], uint32_t arg, uint8_t out[22]);
// The whole item 07 write: GET CHALLENGE asking challengeLen bytes (its
// refusal is DEV_ERR_KEY_REFUSED; fewer than 16 bytes, DEV_ERR_BAD_REPLY),
// the answer to its first 16, and the item, whose refusal is its
// status-word result.
uint32_t WriteItemSeven(ApduLink& link, uint8_t challengeLen, const uint8_t* data, uint32_t len,
                        uint32_t arg);

// The argument checks the configuration calls share: a null token (or
// data) with a length is a bad argument.
inline bool BytesArgumentOk(const uint8_t* p, uint32_t len) {
    return p != nullptr || len == 0;
}
