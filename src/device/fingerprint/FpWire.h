// The wire formats of fingerprint management, in both dialects: the
// maker's 80 57 APDUs with their list of templates, and the CTAP 2.1 bio
// enrollment messages with their authorisation and replies. No I/O here.
#pragma once
#include <cstdint>
#include <vector>

#include "device/DevInfoBlock.h"
#include "device/SecureBytes.h"

// The maker's template list: entries of a length byte L, the template id
// and L - 1 name bytes. The list starts empty whatever the caller passed;
// an entry of length 0 ends it, as does one that runs past the bytes. At
// most 30 entries are kept, names cut to 32 bytes; an entry without a name
// is called "Fingerprint" and its id in two digits.
void FpParseTemplateList(const uint8_t* data, uint32_t len, FpList* out);

// Vendor enrolment: 00 00 01, the index, the name in a 16-byte field, the
// three fixed words, then the 16 authorisation bytes when given.
std::vector<uint8_t> FpVendorEnrollApdu(uint8_t templateIndex, const char* name,
                                        const uint8_t* auth);
std::vector<uint8_t> FpVendorDeleteApdu(uint8_t templateId, const uint8_t* auth);
// name holds 1..16 bytes (checked by the caller).
std::vector<uint8_t> FpVendorRenameApdu(uint8_t templateId, const char* name, uint32_t nameLen);
extern const uint8_t FP_VENDOR_VERIFY[8];
extern const uint8_t FP_VENDOR_ENUM[7];
extern const uint8_t FP_VENDOR_INFO[9];
constexpr uint32_t FP_VENDOR_AUTH_LEN = 16;
constexpr uint32_t FP_CHALLENGE_LEN = 32;

// The authorisation of a vendor command: the first 16 bytes of
// HMAC-SHA-256 keyed with the first 16 bytes of the token over the key's
// challenge. 0 or the crypto library's code.
uint32_t FpVendorAuth(const uint8_t* token, uint32_t tokenLen, const uint8_t challenge[32],
                      uint8_t auth[FP_VENDOR_AUTH_LEN]);

// CTAP 2.1 bio enrollment (the preview command 0x40, and the maker's 0xB0
// for an enrolment without PIN).
constexpr uint8_t BIO_CMD_PREVIEW = 0x40;
constexpr uint8_t BIO_CMD_VENDOR = 0xB0;
constexpr uint8_t BIO_ENROLL_BEGIN = 1;
constexpr uint8_t BIO_ENROLL_NEXT = 2;
constexpr uint8_t BIO_ENROLL_CANCEL = 3;
constexpr uint8_t BIO_ENUMERATE = 4;
constexpr uint8_t BIO_SET_NAME = 5;
constexpr uint8_t BIO_REMOVE = 6;
constexpr uint8_t CTAP_ERR_NO_ENROLLMENTS = 0x2C;  // CTAP2_ERR_INVALID_OPTION as keys use it
constexpr uint32_t BIO_TEMPLATE_ID_MAX = 16;
constexpr uint32_t BIO_TIMEOUT_MS = 20000;

// Subcommand parameters, encoded.
std::vector<uint8_t> BioBeginParams();
std::vector<uint8_t> BioNextParams(const uint8_t* templateId, uint32_t idLen);
std::vector<uint8_t> BioRemoveParams(uint8_t templateId);
// name holds 1..32 bytes (checked by the caller).
std::vector<uint8_t> BioRenameParams(uint8_t templateId, const char* name, uint32_t nameLen);

// Command byte, then {1: 1 (fingerprint), 2: subcommand, 3: params when
// given, 4: 1, 5: pinUvAuthParam when a token is given}. The parameter is
// the first 16 bytes of HMAC-SHA-256 under the token over 01, the
// subcommand and the encoded params. 0 or the crypto library's code.
uint32_t BioBuildRequest(uint8_t command, uint8_t subCommand, const std::vector<uint8_t>& params,
                         const uint8_t* token, uint32_t tokenLen, SecureBytes* out);

struct BioEnrollReply {
    uint8_t templateId[BIO_TEMPLATE_ID_MAX];
    uint32_t templateIdLen = 0;  // 0: the reply named none
    bool hasRemaining = false;
    uint8_t remaining = 0;
    uint8_t lastStatus = 0;
};
// The CBOR map of an enrolment reply (after the status byte): templateId
// (4), lastEnrollSampleStatus (5), remainingSamples (6). 0, or
// DEV_ERR_BAD_REPLY for a reply that is not a well-formed map, whose
// template id is too long or whose remaining count is missing.
uint32_t BioParseEnrollReply(const uint8_t* cbor, uint32_t len, BioEnrollReply* out);
// The enrolments of an enumerateEnrollments reply: key 7, an array of
// {1: id, 2: name}. Ids other than the two bytes 00 nn are skipped, never
// cut to another template's number; at most 30 kept, names cut to 32
// bytes. The list starts empty. 0 or DEV_ERR_BAD_REPLY.
uint32_t BioParseEnrollments(const uint8_t* cbor, uint32_t len, FpList* out);
// clientPIN getUVRetries: {5: n}. 0 or DEV_ERR_BAD_REPLY.
uint32_t ParseUvRetries(const uint8_t* cbor, uint32_t len, uint32_t* retries);
