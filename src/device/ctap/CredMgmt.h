// CTAP2 credential management (the preview command 0x41, as the keys take
// it): the requests, their pinUvAuthParam, the bounded parsers of the
// replies, and the enumeration and deletion that both the CTAPHID and the
// reader manager run over their links.
#pragma once
#include <cstdint>
#include <memory>

#include "device/CredentialList.h"
#include "device/RpEntry.h"
#include "device/SecureBytes.h"
#include "device/ctap/ClientPin.h"
#include "device/ctap/CtapLink.h"

constexpr uint8_t CTAP_CRED_MGMT_PREVIEW = 0x41;
constexpr uint8_t CREDMGMT_GET_METADATA = 0x01;
constexpr uint8_t CREDMGMT_RPS_BEGIN = 0x02;
constexpr uint8_t CREDMGMT_RPS_NEXT = 0x03;
constexpr uint8_t CREDMGMT_CREDS_BEGIN = 0x04;
constexpr uint8_t CREDMGMT_CREDS_NEXT = 0x05;
constexpr uint8_t CREDMGMT_DELETE = 0x06;
constexpr uint32_t RP_ID_HASH_LEN = 32;

// A request for a subcommand: 41 {1: sub, 2: params, 3: 1, 4: auth} with
// the auth over sub || params, or 41 {1: sub} without a token (null).
uint32_t BuildCredMgmtRequest(uint8_t subCommand, const uint8_t* params, uint32_t paramsLen,
                              const PinToken* token, SecureBytes* out);
// The parameters of deleteCredential: {2: {"id": credId, "type":
// "public-key"}}. credId must be 1 to 255 bytes (else DEV_ERR_BAD_PARAM).
uint32_t BuildDeleteParams(const uint8_t* credId, uint32_t len, SecureBytes* out);

// The replies' CBOR (behind the status byte).
// maxPossibleRemainingResidentCredentialsCount; false when absent or bad.
bool ParseCredsMetadata(const uint8_t* cbor, size_t len, uint32_t* remaining);
// An RP reply: its id (3: {"id": ...}), its 32-byte hash (4) and totalRPs
// (5, 0 when absent). Null when the reply is malformed or lacks id or hash.
std::unique_ptr<RpEntry> ParseRpEntry(const uint8_t* cbor, size_t len);
// A credential reply: the user (6) and credential id (7) into the record,
// totalCredentials (9, 0 when absent). False when the reply is malformed,
// lacks either, or a field is too long for the record.
bool ParseCredential(const uint8_t* cbor, size_t len, CredentialRecord* out,
                     uint32_t* totalCredentials);

// Lists every credential into out (count and, when the key says it,
// remaining). A key without credentials gives count 0 and 0. Transport
// errors end it with their code, a reply that cannot be read with
// DEV_ERR_UNKNOWN_HANDLE.
uint32_t CredMgmtEnumerate(CtapLink& link, const PinToken& token, CredentialList* out);
// Deletes one credential; 0 when the key answered, its status in *status.
uint32_t CredMgmtDelete(CtapLink& link, const PinToken& token, const uint8_t* credId, uint32_t len,
                        uint8_t* status);
// The same for a caller that needs no status: the key's refusal is
// DEV_ERR_UNKNOWN_HANDLE.
uint32_t CredMgmtDeleteOne(CtapLink& link, const PinToken& token, const uint8_t* credId,
                           uint32_t len);
// An id that a credential record can hold: the only ids worth sending.
bool CredIdFits(const uint8_t* credId, uint32_t len);
