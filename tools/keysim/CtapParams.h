// The parameter map of a CTAP request: integer keys, each value decoded and
// its bytes kept as they came (pinUvAuthParam is checked over those).
#pragma once
#include <cstdint>
#include <vector>

#include "Cbor.h"
#include "SimCrypto.h"

namespace keysim {

class CtapParams {
  public:
    // 0, or the CTAP error for input that is not one CBOR map. No input is
    // an empty map.
    uint8_t Parse(const uint8_t* data, size_t len);
    // 0 with *out the value (null when absent and optional);
    // CTAP2_ERR_MISSING_PARAMETER when absent and required;
    // CTAP2_ERR_CBOR_UNEXPECTED_TYPE when of another type.
    uint8_t Get(int64_t key, cbor::Value::Type type, bool required, const cbor::Value** out) const;
    // The value's bytes as received; empty when absent.
    crypto::Bytes Raw(int64_t key) const;
    bool Has(int64_t key) const { return Find(key) != nullptr; }

  private:
    const cbor::MapEntry* Find(int64_t key) const;
    std::vector<cbor::MapEntry> m_entries;
    crypto::Bytes m_data;
};

}  // namespace keysim
