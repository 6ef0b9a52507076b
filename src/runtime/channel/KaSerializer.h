// Packs typed arguments into one byte buffer and unpacks them again, so a
// request can cross a process boundary through the service channel.
//
// Format: items separated by ';', fields by ','
//   direction (in|out|inout), kind (v value | p pointer | pz string),
//   size, optional out size.
// Packed item: tag, BER total, BER in length (tag 0x08), BER out length
// (tag 0x04), in data. An optional name item (0x02) comes first.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

constexpr uint8_t KA_SER_TAG_NAME = 0x02;
constexpr uint8_t KA_SER_TAG_IN = 0x80;
constexpr uint8_t KA_SER_TAG_OUT = 0x40;
constexpr uint8_t KA_SER_TAG_POINTER = 0x20;
constexpr uint8_t KA_SER_TAG_NULL = 0x10;
constexpr uint8_t KA_SER_TAG_IN_LENGTH = 0x08;
constexpr uint8_t KA_SER_TAG_OUT_LENGTH = 0x04;
// BER lengths here use at most three bytes after the 0x83 form byte.
constexpr uint32_t KA_SER_MAX_LENGTH = 0xFFFFFF;
constexpr uint32_t KA_GUARD_WORD = 0x0DF0ADBA;

// Encodes value; returns the bytes written (1 to 4) or 0 when value does not
// fit in the three-byte form (it is never cut). out holds 4 bytes.
size_t BerLengthEncode(uint32_t value, uint8_t* out);
// Decodes one length from data[0..available); returns the bytes used, or 0
// for a malformed or truncated length (0x80, a form above 0x83, bytes past
// the end).
size_t BerLengthDecode(const uint8_t* data, size_t available, uint32_t* value);

// Buffer growth: doubling while small, by half from 0x10001 on, repeated
// until above needed. False when that would overflow 32 bits.
bool SerializerGrowCapacity(uint32_t capacity, uint32_t needed, uint32_t* grown);

// Guarded heap buffers lent out by Unpack: size | checksum flag | data |
// guard | checksum. The pointer handed out is the data.
void* GuardedBufferAlloc(uint32_t size, const void* source, uint32_t sourceLength,
                         bool withChecksum);
uint32_t GuardedBufferChecksum(const uint8_t* data, uint32_t size);
uint32_t GuardedBufferSize(const void* data);
// Frees; reports a broken guard and a checksum mismatch separately.
void GuardedBufferCheckFree(void* data, bool* guardBroken, bool* checksumBad);

// Where Unpack stores one item. A value item needs room for its in length;
// a pointer item stores a guarded buffer (or null) into *address, which
// must be a pointer variable (size sizeof(void*)).
struct KaUnpackTarget {
    void* address;
    size_t size;
    bool isPointer;
};
template <typename T>
KaUnpackTarget KaUnpackValue(T& value) {
    return {&value, sizeof(T), false};
}
inline KaUnpackTarget KaUnpackBytes(void* address, size_t size) {
    return {address, size, false};
}
template <typename T>
KaUnpackTarget KaUnpackPointer(T*& pointer) {
    return {&pointer, sizeof(T*), true};
}

class ISerializer {
  public:
    virtual ~ISerializer() = default;
    virtual bool SetName(const char* name) = 0;
    // Each argument after the format is the address of the item: of the value
    // for "v", of the pointer variable for "p" and "pz".
    virtual bool Pack(const char* format, ...) = 0;
    virtual bool GetBuffer(uint8_t* out, uint32_t* length) = 0;
    virtual bool SetBuffer(const uint8_t* data, uint32_t length) = 0;
    virtual bool GetName(const char** out) = 0;
    // Reads count items into targets. False (and nothing more stored) at an
    // item that does not fit its target, a kind mismatch, or an item that
    // runs past the buffer.
    virtual bool Unpack(const KaUnpackTarget* targets, int32_t count) = 0;
    virtual bool ReleaseBuffers(uint8_t* guardBroken, uint8_t* checksumBad) = 0;
    virtual uint32_t GetBufferSize(const void* guarded) = 0;
};

ISerializer* SerializerCreate();

class CSerializer : public ISerializer {
  public:
    CSerializer();
    ~CSerializer() override;
    CSerializer(const CSerializer&) = delete;
    CSerializer& operator=(const CSerializer&) = delete;

    bool SetName(const char* name) override;
    bool Pack(const char* format, ...) override;
    bool GetBuffer(uint8_t* out, uint32_t* length) override;
    bool SetBuffer(const uint8_t* data, uint32_t length) override;
    bool GetName(const char** out) override;
    bool Unpack(const KaUnpackTarget* targets, int32_t count) override;
    bool ReleaseBuffers(uint8_t* guardBroken, uint8_t* checksumBad) override;
    uint32_t GetBufferSize(const void* guarded) override;

    uint32_t Capacity() const { return capacity_; }

  private:
    bool Reserve(uint32_t needed);
    bool Append(const void* data, uint32_t length);
    bool AppendLength(uint32_t value);
    bool PackItem(const std::string& item, const void* address, bool* ok);

    uint32_t hasName_ = 0;
    std::string name_;
    uint8_t* buffer_ = nullptr;
    uint32_t used_ = 0;
    uint32_t capacity_ = 256;
    bool loaded_ = false;
    std::vector<void*> lent_;
};
