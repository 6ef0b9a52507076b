// Bytes that hold a secret (a seed's text, its decoded bytes), zeroed and
// wiped when they go out of scope.
#pragma once
#include <cstdint>
#include <vector>

#include "runtime/KaSafeStr.h"

class WipedBuffer {
  public:
    explicit WipedBuffer(size_t size) : m_bytes(size, 0) {}
    ~WipedBuffer() { KaSecureZero(m_bytes.data(), m_bytes.size()); }
    WipedBuffer(const WipedBuffer&) = delete;
    WipedBuffer& operator=(const WipedBuffer&) = delete;

    char* text() { return reinterpret_cast<char*>(m_bytes.data()); }
    uint8_t* bytes() { return m_bytes.data(); }
    uint32_t size() const { return static_cast<uint32_t>(m_bytes.size()); }

  private:
    std::vector<uint8_t> m_bytes;
};
