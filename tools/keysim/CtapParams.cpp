/*
 * Keeps a request's parameter map both decoded and as the raw bytes. Parse replaces both, Find
 * searches the entries by integer key, and Raw slices the kept bytes by each entry's offset and
 * length.
 */
#include "CtapParams.h"

#include "CtapStatus.h"

namespace keysim {

uint8_t CtapParams::Parse(const uint8_t* data, size_t len) {
    m_entries.clear();
    m_data.assign(data, data + len);
    if (len == 0) return CTAP2_OK;
    // The top three bits of the first byte give the CBOR major type, and only 5, a map, passes:
    // 0xA2 passes and an array byte 0x82 does not.
    if ((data[0] >> 5) != 5) return CTAP2_ERR_CBOR_UNEXPECTED_TYPE;
    return cbor::DecodeMapEntries(data, len, &m_entries) ? CTAP2_OK : CTAP2_ERR_INVALID_CBOR;
}

const cbor::MapEntry* CtapParams::Find(int64_t key) const {
    // Non-integer keys never match, and with a repeated key the first entry wins.
    for (const auto& e : m_entries)
        if (e.key.IsInt() && e.key.AsInt() == key) return &e;
    return nullptr;
}

uint8_t CtapParams::Get(int64_t key, cbor::Value::Type type, bool required,
                        const cbor::Value** out) const {
    *out = nullptr;
    const cbor::MapEntry* e = Find(key);
    if (e == nullptr) return required ? CTAP2_ERR_MISSING_PARAMETER : CTAP2_OK;
    if (e->value.type != type) return CTAP2_ERR_CBOR_UNEXPECTED_TYPE;
    *out = &e->value;
    return CTAP2_OK;
}

crypto::Bytes CtapParams::Raw(int64_t key) const {
    const cbor::MapEntry* e = Find(key);
    if (e == nullptr) return {};
    return crypto::Bytes(m_data.begin() + static_cast<std::ptrdiff_t>(e->offset),
                         m_data.begin() + static_cast<std::ptrdiff_t>(e->offset + e->length));
}

}  // namespace keysim
