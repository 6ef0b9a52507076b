// The discoverable credentials (passkeys) read from a key: a fixed array of
// records, each field as the key sent it (not NUL-terminated) with its
// length. Owned by the caller, who zeroes it before the call.
#pragma once
#include <cstddef>
#include <cstdint>

constexpr uint32_t CRED_FIELD_CAPACITY = 256;  // every length is below this
constexpr uint32_t CRED_LIST_MAX = 300;

struct CredentialRecord {
    uint8_t rpId[CRED_FIELD_CAPACITY];
    uint32_t rpIdLen;
    uint8_t userId[CRED_FIELD_CAPACITY];
    uint32_t userIdLen;
    uint8_t userIcon[CRED_FIELD_CAPACITY];
    uint32_t userIconLen;
    uint8_t userName[CRED_FIELD_CAPACITY];
    uint32_t userNameLen;
    uint8_t displayName[CRED_FIELD_CAPACITY];
    uint32_t displayNameLen;
    uint8_t credId[CRED_FIELD_CAPACITY];
    uint32_t credIdLen;
};

struct CredentialList {
    uint32_t count;      // records filled
    uint32_t remaining;  // further credentials the key says it can hold
    CredentialRecord records[CRED_LIST_MAX];
};

static_assert(sizeof(CredentialRecord) == 6 * (CRED_FIELD_CAPACITY + 4), "record layout");
static_assert(offsetof(CredentialList, records) == 8, "list layout");
