// CTAP2 status codes the key answers with, and its command bytes.
#pragma once
#include <cstddef>
#include <cstdint>

namespace keysim {

// Every CTAP reply begins with one of these status bytes, and any body follows only after
// CTAP2_OK.
constexpr uint8_t CTAP2_OK = 0x00;
constexpr uint8_t CTAP1_ERR_INVALID_COMMAND = 0x01;
constexpr uint8_t CTAP1_ERR_INVALID_PARAMETER = 0x02;
// This has the same value as HID_ERR_INVALID_LEN, but it is sent as the first byte of a CTAP reply
// and not inside a HID ERROR message.
constexpr uint8_t CTAP1_ERR_INVALID_LENGTH = 0x03;
constexpr uint8_t CTAP2_ERR_CBOR_UNEXPECTED_TYPE = 0x11;
constexpr uint8_t CTAP2_ERR_INVALID_CBOR = 0x12;
constexpr uint8_t CTAP2_ERR_MISSING_PARAMETER = 0x14;
constexpr uint8_t CTAP2_ERR_CREDENTIAL_EXCLUDED = 0x19;
constexpr uint8_t CTAP2_ERR_UNSUPPORTED_ALGORITHM = 0x26;
constexpr uint8_t CTAP2_ERR_OPERATION_DENIED = 0x27;
constexpr uint8_t CTAP2_ERR_KEY_STORE_FULL = 0x28;
constexpr uint8_t CTAP2_ERR_UNSUPPORTED_OPTION = 0x2B;
constexpr uint8_t CTAP2_ERR_INVALID_OPTION = 0x2C;
// The engine sends this when a CANCEL ends a plain touch wait whose outcome has no cancel reply of
// its own.
constexpr uint8_t CTAP2_ERR_KEEPALIVE_CANCEL = 0x2D;
constexpr uint8_t CTAP2_ERR_NO_CREDENTIALS = 0x2E;
constexpr uint8_t CTAP2_ERR_USER_ACTION_TIMEOUT = 0x2F;
constexpr uint8_t CTAP2_ERR_NOT_ALLOWED = 0x30;
constexpr uint8_t CTAP2_ERR_PIN_INVALID = 0x31;
constexpr uint8_t CTAP2_ERR_PIN_BLOCKED = 0x32;
constexpr uint8_t CTAP2_ERR_PIN_AUTH_INVALID = 0x33;
constexpr uint8_t CTAP2_ERR_PIN_AUTH_BLOCKED = 0x34;
constexpr uint8_t CTAP2_ERR_PIN_NOT_SET = 0x35;
constexpr uint8_t CTAP2_ERR_PUAT_REQUIRED = 0x36;  // "PIN required" in CTAP 2.0
constexpr uint8_t CTAP2_ERR_PIN_POLICY_VIOLATION = 0x37;
constexpr uint8_t CTAP2_ERR_UV_BLOCKED = 0x3C;
constexpr uint8_t CTAP2_ERR_INVALID_SUBCOMMAND = 0x3E;
constexpr uint8_t CTAP2_ERR_UV_INVALID = 0x3F;
constexpr uint8_t CTAP2_ERR_UNAUTHORIZED_PERMISSION = 0x40;

// A command byte is the first byte of a CBOR message and comes before its parameter map.
constexpr uint8_t CTAP2_MAKE_CREDENTIAL = 0x01;
constexpr uint8_t CTAP2_GET_INFO = 0x04;
constexpr uint8_t CTAP2_CLIENT_PIN = 0x06;
constexpr uint8_t CTAP2_RESET = 0x07;
constexpr uint8_t CTAP2_CREDENTIAL_MANAGEMENT = 0x0A;
constexpr uint8_t CTAP2_SELECTION = 0x0B;
constexpr uint8_t CTAP2_CONFIG = 0x0D;
// The pre-release credential-management command, which goes with the FIDO_2_1_PRE version and
// credentialMgmtPreview option that getInfo always reports.
constexpr uint8_t CTAP2_CREDENTIAL_MANAGEMENT_PREVIEW = 0x41;

// pinUvAuthToken permissions.
constexpr uint8_t PERMISSION_MC = 0x01;
// Each permission is a single bit, so they combine with OR: make-credential and get-assertion
// together give 0x03.
constexpr uint8_t PERMISSION_GA = 0x02;
constexpr uint8_t PERMISSION_CM = 0x04;
constexpr uint8_t PERMISSION_BE = 0x08;
constexpr uint8_t PERMISSION_LBW = 0x10;
constexpr uint8_t PERMISSION_ACFG = 0x20;

// The longest CTAP message (command byte and CBOR) the key takes, as
// getInfo announces it.
constexpr size_t MAX_MSG_SIZE = 1200;

}  // namespace keysim
