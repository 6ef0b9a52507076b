// CTAP2 credential management (the preview command 0x41, as the keys take
// it): the requests, their pinUvAuthParam, the bounded parsers of the
// replies, and the enumeration and deletion that both the CTAPHID and the
// reader manager run over their links.
#pragma once
#include <atomic>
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
// A reply never fails the enumeration: what can be read is kept.
// An RP reply: its id (3: {"id": ...}), its 32-byte hash (4) and totalRPs
// (5, 0 when absent). Null when the reply is malformed or lacks id or hash
// (the RP is then skipped).
std::unique_ptr<RpEntry> ParseRpEntry(const uint8_t* cbor, size_t len);
// totalRPs of an RP reply, even one whose RP cannot be read; 0 when absent.
uint32_t ParseTotalRps(const uint8_t* cbor, size_t len);
// A credential reply into the record (cleared first): the user (6), the
// credential id (7) and totalCredentials (9, 0 when absent). An unreadable
// user entity leaves the user fields empty; a name, display name or icon
// longer than its field is cut at a character boundary; an id that does not
// fit is left out (a cut id would name another credential). False when any
// of that happened or a member is missing, so the caller can say so.
bool ParseCredential(const uint8_t* cbor, size_t len, CredentialRecord* out,
                     uint32_t* totalCredentials);
// Copies a text into a record field, cut at a character boundary when it
// is longer than the field holds; false when it was cut.
bool CredStoreText(const uint8_t* text, size_t len, uint8_t (&field)[CRED_FIELD_CAPACITY],
                   uint32_t* fieldLen);

// Lists every credential into out (count and, when the key says it,
// remaining). A key without credentials gives count 0 and 0, an RP whose
// credentials-begin the key refuses (0x2E: none) no record. An RP that
// cannot be read is skipped; a credential reply that cannot be read whole
// still gives its record, with what could be read. Transport errors end
// the enumeration with their code. A list is never short and called
// complete: a refusal for want of authorisation (0x33, 0x36: another host
// took a token meanwhile) at any step, and a refusal of a next step before
// the count the key announced (0x30: another host's command came between),
// end it with that status as the result. A set `stop`, looked at before each
// step (a relying party listed or read, a credential), ends it with
// DEV_ERR_STOPPED and what was read so far.
uint32_t CredMgmtEnumerate(CtapLink& link, const PinToken& token, CredentialList* out,
                           const std::atomic<bool>* stop = nullptr);
// Deletes one credential; 0 when the key answered, its status in *status.
uint32_t CredMgmtDelete(CtapLink& link, const PinToken& token, const uint8_t* credId, uint32_t len,
                        uint8_t* status);
// The same for a caller that needs no status: the key's refusal is
// DEV_ERR_KEY_REFUSED.
uint32_t CredMgmtDeleteOne(CtapLink& link, const PinToken& token, const uint8_t* credId,
                           uint32_t len);
// An id that a credential record can hold: the only ids worth sending.
bool CredIdFits(const uint8_t* credId, uint32_t len);
