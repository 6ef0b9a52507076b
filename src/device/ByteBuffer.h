// A growable byte array on which the managers build and parse frames.
#pragma once
#include <cstdint>

class ByteBuffer {
  public:
    ByteBuffer() = default;
    ByteBuffer(const ByteBuffer& other);
    ByteBuffer& operator=(const ByteBuffer& other);
    ~ByteBuffer();

    ByteBuffer& AppendByte(uint8_t value);
    ByteBuffer& Append(const uint8_t* data, uint32_t len);
    ByteBuffer& AppendBuffer(const ByteBuffer& other);
    uint32_t Size() const { return m_u4Length; }
    const uint8_t* Data() const { return m_data; }
    uint8_t* Data() { return m_data; }
    void Clear();
    // Writes value big-endian at offset and offset + 1 when both lie inside
    // the buffer (patches length fields after a frame is built).
    void PutU16BE(uint32_t offset, uint16_t value);
    // First occurrence of the pattern and its offset, or null (also for an
    // empty pattern or one longer than the data).
    const uint8_t* Find(const uint8_t* pattern, uint32_t len, uint32_t* pos) const;
    bool Equals(const uint8_t* data, uint32_t len) const;
    // False when the last append could not allocate (the buffer kept its
    // previous bytes).
    bool Ok() const { return m_ok; }

  private:
    uint32_t m_u4Length = 0;
    uint8_t* m_data = nullptr;
    bool m_ok = true;
};
