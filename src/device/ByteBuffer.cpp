/*
 * Keeps the bytes in one heap array of exactly the stored length. Each append replaces it with a
 * new array of the combined length and copies the old and new bytes into it. A failed append keeps
 * the old bytes and leaves the ok flag false until Clear. Copying and assignment go through the
 * same append path.
 */
#include "device/ByteBuffer.h"

#include <cstring>
#include <new>

ByteBuffer::ByteBuffer(const ByteBuffer& other) {
    Append(other.m_data, other.m_u4Length);
}

ByteBuffer& ByteBuffer::operator=(const ByteBuffer& other) {
    if (this != &other) {
        Clear();
        Append(other.m_data, other.m_u4Length);
    }
    return *this;
}

ByteBuffer::~ByteBuffer() {
    Clear();
}

ByteBuffer& ByteBuffer::AppendByte(uint8_t value) {
    return Append(&value, 1);
}

ByteBuffer& ByteBuffer::Append(const uint8_t* data, uint32_t len) {
    if (data == nullptr || len == 0) return *this;
    // Refuses a total past UINT32_MAX, with the check written so that it cannot wrap itself.
    if (len > UINT32_MAX - m_u4Length) {
        m_ok = false;
        return *this;
    }
    uint32_t total = m_u4Length + len;
    auto* grown = new (std::nothrow) uint8_t[total];
    if (grown == nullptr) {
        m_ok = false;
        return *this;
    }
    if (m_u4Length != 0) std::memcpy(grown, m_data, m_u4Length);
    std::memcpy(grown + m_u4Length, data, len);
    delete[] m_data;
    m_data = grown;
    m_u4Length = total;
    return *this;
}

ByteBuffer& ByteBuffer::AppendBuffer(const ByteBuffer& other) {
    if (&other == this) {
        ByteBuffer copy(other);
        return Append(copy.m_data, copy.m_u4Length);
    }
    return Append(other.m_data, other.m_u4Length);
}

void ByteBuffer::Clear() {
    delete[] m_data;
    m_data = nullptr;
    m_u4Length = 0;
    m_ok = true;
}

void ByteBuffer::PutU16BE(uint32_t offset, uint16_t value) {
    // Written so that offset + 2 cannot wrap: offset 4 in a 5-byte buffer is refused.
    if (m_data == nullptr || offset >= m_u4Length || m_u4Length - offset < 2) return;
    m_data[offset] = static_cast<uint8_t>(value >> 8);
    m_data[offset + 1] = static_cast<uint8_t>(value);
}

const uint8_t* ByteBuffer::Find(const uint8_t* pattern, uint32_t len, uint32_t* pos) const {
    if (pattern == nullptr || len == 0 || len > m_u4Length) return nullptr;
    for (uint32_t i = 0; i + len <= m_u4Length; ++i) {
        if (std::memcmp(m_data + i, pattern, len) == 0) {
            if (pos != nullptr) *pos = i;
            return m_data + i;
        }
    }
    return nullptr;
}

bool ByteBuffer::Equals(const uint8_t* data, uint32_t len) const {
    if (len != m_u4Length) return false;
    // Two empty sequences are equal whatever data points to.
    if (len == 0) return true;
    return data != nullptr && std::memcmp(m_data, data, len) == 0;
}
