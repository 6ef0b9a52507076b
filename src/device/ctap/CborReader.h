// A bounded reader of the CBOR a key sends: every head, length and string
// is checked against the end of the reply, nested items are skipped to a
// fixed depth, and nothing is read past the buffer. Only what CTAP replies
// use is accepted: integers, byte and text strings of definite length,
// arrays, maps, simple values.
#pragma once
#include <cstddef>
#include <cstdint>

enum CborMajor : uint8_t {
    CBOR_UINT = 0,
    CBOR_NEGINT = 1,
    CBOR_BYTES = 2,
    CBOR_TEXT = 3,
    CBOR_ARRAY = 4,
    CBOR_MAP = 5,
    CBOR_TAG = 6,
    CBOR_SIMPLE = 7,
};

class CborReader {
  public:
    CborReader(const uint8_t* data, size_t len) : m_p(data), m_end(data + len) {}

    // The next item's head: its major type and its argument (the integer, a
    // string's length, an array's or a map's count). False at the end, on a
    // reserved or indefinite length, or when a string runs past the end.
    bool PeekHead(uint8_t* major, uint64_t* value) const;
    // Each Read takes one whole item of that type, or fails and moves nothing.
    bool ReadUint(uint64_t* value);
    // A signed integer (major 0 or 1) within int64.
    bool ReadInt(int64_t* value);
    bool ReadBytes(const uint8_t** data, size_t* len);
    bool ReadText(const uint8_t** data, size_t* len);
    bool ReadMap(uint64_t* count);
    bool ReadArray(uint64_t* count);
    // Skips one whole item, nested ones included (to a depth of 8).
    bool Skip();

    bool AtEnd() const { return m_p == m_end; }
    size_t Offset(const uint8_t* start) const { return static_cast<size_t>(m_p - start); }
    const uint8_t* Position() const { return m_p; }

  private:
    bool Head(const uint8_t** at, uint8_t* major, uint64_t* value) const;
    bool ReadString(uint8_t major, const uint8_t** data, size_t* len);
    bool SkipDepth(int depth);

    const uint8_t* m_p;
    const uint8_t* m_end;
};

// True when a text item equals the given ASCII name.
bool CborTextIs(const uint8_t* text, size_t len, const char* name);
