// One relying party of a credential enumeration.
#pragma once
#include <cstdint>

#include "device/ByteBuffer.h"

// Fed in through ByteBuffer::Append, piece by piece as the caller chooses; nothing here checks
// that the id and its hash belong together.
class RpEntry {
  public:
    void AppendRpId(const uint8_t* data, uint32_t len) { m_rpId.Append(data, len); }
    void AppendRpIdHash(const uint8_t* data, uint32_t len) { m_rpIdHash.Append(data, len); }
    void SetTotalRps(uint32_t total) { m_u4TotalRps = total; }
    ByteBuffer GetRpId() const { return m_rpId; }
    ByteBuffer GetRpIdHash() const { return m_rpIdHash; }
    uint32_t GetTotalRps() const { return m_u4TotalRps; }

  private:
    ByteBuffer m_rpId;
    ByteBuffer m_rpIdHash;
    // 0 until SetTotalRps is called, and kept as given with no check against the entries seen.
    uint32_t m_u4TotalRps = 0;
};
