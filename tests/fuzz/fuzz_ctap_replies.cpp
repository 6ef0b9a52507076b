// The readers of this program's CTAP replies: key agreement, PIN token and
// every credential-management reply, on the same bytes (a status byte, then
// CBOR).
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "device/CredentialList.h"
#include "device/ctap/ClientPin.h"
#include "device/ctap/CredMgmt.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    uint8_t point[PIN_POINT_LEN];
    (void)ParseKeyAgreement(data, size, point);
    const uint8_t* enc = nullptr;
    uint32_t encLen = 0;
    if (ParseTokenReply(data, size, &enc, &encLen) &&
        (enc < data || enc + encLen > data + size || (encLen != 16 && encLen != 32)))
        __builtin_trap();
    // The credential-management readers get the CBOR behind the status
    // byte, as the managers hand it over.
    if (size == 0) return 0;
    const uint8_t* cbor = data + 1;
    const size_t cborLen = size - 1;
    uint32_t remaining = 0;
    (void)ParseCredsMetadata(cbor, cborLen, &remaining);
    std::unique_ptr<RpEntry> rp = ParseRpEntry(cbor, cborLen);
    if (rp != nullptr && rp->GetRpIdHash().Size() != RP_ID_HASH_LEN) __builtin_trap();
    (void)ParseTotalRps(cbor, cborLen);
    // Whatever the reply, every field stays within its record; a reply read
    // whole has a credential id.
    CredentialRecord record;
    uint32_t total = 0;
    const bool whole = ParseCredential(cbor, cborLen, &record, &total);
    const uint32_t lengths[] = {record.rpIdLen,     record.userIdLen,      record.userIconLen,
                                record.userNameLen, record.displayNameLen, record.credIdLen};
    for (uint32_t len : lengths)
        if (len >= CRED_FIELD_CAPACITY) __builtin_trap();
    if (whole && record.credIdLen == 0) __builtin_trap();
    if (rp != nullptr) {
        ByteBuffer id = rp->GetRpId();
        CredStoreText(id.Data(), id.Size(), record.rpId, &record.rpIdLen);
        if (record.rpIdLen >= CRED_FIELD_CAPACITY) __builtin_trap();
    }
    return 0;
}
