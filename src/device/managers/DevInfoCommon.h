// The parts of reading a key's device information that every manager
// shares: the commands, the mapping of the vendor information reply onto
// the record, the final flag rules and the searches in a getInfo reply.
#pragma once
#include <cstdint>
#include <functional>

#include "device/DevInfoBlock.h"
#include "device/DevRecord.h"

// APDU_CONFIG read of the vendor information (item 00): 10 bytes back.
extern const uint8_t APDU_CONFIG_READ_INFO[15];
constexpr uint32_t VENDOR_INFO_LEN = 10;
// APDU_GET_SERIAL: tag, length and serial text back.
extern const uint8_t APDU_GET_SERIAL[23];
// APDU_CONFIG read of the complex-PIN item (0A): one status byte back.
extern const uint8_t APDU_CONFIG_READ_COMPLEX_PIN[5];
// APDU_CTAP_PASSTHROUGH carrying authenticatorGetInfo.
extern const uint8_t APDU_CTAP_GET_INFO[6];

// Copies the record's path or reader name into the block.
void DevInfoCopyPath(const DevRecord& rec, DevInfoBlock* out);
// Maps the 10 bytes of the vendor information reply onto the block.
void DevInfoMapVendorInfo(const uint8_t* info, DevInfoBlock* out);
// The serial text of a reply "tag, length, text": 0, or DEV_ERR_BAD_REPLY
// when the length byte points past the bytes received or past the field.
uint32_t DevInfoTakeSerial(const uint8_t* data, uint32_t len, DevInfoBlock* out);
// Copies a serial text of len bytes; false when it does not fit the field.
bool DevInfoStoreSerial(const uint8_t* text, uint32_t len, DevInfoBlock* out);
// Keys with a sensor driven by the maker's fingerprint APDUs list their
// fingerprints in the block with the manager's own listing; its result is
// the operation's.
uint32_t DevInfoFingerprints(DevInfoBlock* out, const std::function<uint32_t(FpList*)>& enumerate);
// The last rules: the vendor flag follows the OTP interface, and two
// models never offer OTP.
void DevInfoFinish(DevInfoBlock* out);
// The alwaysUv option of a getInfo reply: 0 absent, 0x80 false, 0x81 true.
uint8_t DevInfoFindAlwaysUv(const uint8_t* reply, uint32_t len);
// True when a getInfo reply holds clientPin followed by CBOR true.
bool DevInfoFindClientPinSet(const uint8_t* reply, uint32_t len);
// The minimum PIN length of a getInfo reply (status byte, then the map):
// member 13 of the map, read as CBOR, at most 63 (the longest PIN). 0 when
// the key refused, the map is malformed or the member is absent.
uint32_t DevInfoReadMinPinLen(const uint8_t* reply, uint32_t len);
