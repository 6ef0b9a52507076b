// A small reader of the CBOR that keys send back: definite lengths only,
// every length checked against the bytes there are, nesting bounded. It
// walks the bytes in place and allocates nothing.
#pragma once
#include <cstdint>

class CborReader {
  public:
    enum Major : uint8_t {
        kUnsigned = 0,
        kNegative = 1,
        kBytes = 2,
        kText = 3,
        kArray = 4,
        kMap = 5,
        kTag = 6,
        kSimple = 7,
    };

    CborReader(const uint8_t* data, uint32_t len) : m_data(data), m_len(len) {}

    // The head of the next item: its major type and its argument (the value,
    // a length or a count). False at the end, on a reserved or indefinite
    // head, or when the argument runs past the bytes.
    bool Head(uint8_t* major, uint64_t* arg);
    // An unsigned integer item.
    bool Unsigned(uint64_t* value);
    // A byte or text string item: a pointer into the data and its length.
    bool String(uint8_t major, const uint8_t** bytes, uint32_t* len);
    // Skips one whole item, nested ones included, at most 16 levels deep.
    bool Skip();

    uint32_t Offset() const { return m_at; }
    bool AtEnd() const { return m_at >= m_len; }

  private:
    bool SkipAt(int depth);

    const uint8_t* m_data;
    uint32_t m_len;
    uint32_t m_at = 0;
};
