/*
 * Packs call arguments into a byte buffer of tagged items and unpacks such buffers back into
 * caller variables. Each item is a tag byte, a BER-style total length, optional BER in and out
 * lengths, then the in data; a named buffer starts with a name item. Pack turns a ';'-separated
 * format plus one address per item into items through PackItem, Reserve and Append. SetBuffer
 * checks a received chain, strips its name and loads the rest, after which Unpack copies values or
 * hands out guarded heap buffers recorded in lent_. ReleaseBuffers, also run by the destructor,
 * frees those buffers and reports overruns.
 */
#include "runtime/channel/KaSerializer.h"

#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

// Below this capacity SerializerGrowCapacity doubles; from it on, it grows by half.
constexpr uint32_t kGrowByHalfFrom = 0x10001;
// Spare room reserved per item beyond its data. A tag plus three BER lengths of at most 4 bytes
// each is at most 13 bytes, so the header appends never need a separate growth.
constexpr uint32_t kPackSlack = 16;

// Stored just before each guarded buffer's data: the data size, and 1 when a checksum word follows
// the guard word.
struct GuardHead {
    uint32_t size;
    uint32_t checksumFlag;
};

// Fixed little-endian byte order, so the guard word and checksum read the same on any host and at
// any alignment.
uint32_t ReadLe32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

void WriteLe32(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v >> 16);
    p[3] = static_cast<uint8_t>(v >> 24);
}

// Accepts 1 to 10 ASCII digits only, with no sign or spaces. The 64-bit accumulator cannot wrap
// even for 9999999999 before the KA_SER_MAX_LENGTH test.
bool ParseDecimal(const std::string& text, uint32_t* value) {
    if (text.empty() || text.size() > 10) return false;
    uint64_t v = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + static_cast<uint64_t>(c - '0');
    }
    if (v > KA_SER_MAX_LENGTH) return false;
    *value = static_cast<uint32_t>(v);
    return true;
}

// Empty pieces are kept: "a;;b" gives three pieces, "" gives one empty piece, and a trailing
// separator adds an empty last piece.
std::vector<std::string> Split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        size_t end = text.find(separator, start);
        parts.push_back(
            text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return parts;
}

// Only spaces and tabs are trimmed; an all-blank string gives "".
std::string Trim(const std::string& text) {
    size_t b = text.find_first_not_of(" \t");
    if (b == std::string::npos) return "";
    size_t e = text.find_last_not_of(" \t");
    return text.substr(b, e - b + 1);
}

// One item of a packed buffer, located and bounds-checked.
struct ItemView {
    uint8_t tag = 0;
    uint32_t inLength = 0;
    uint32_t outLength = 0;
    // Points into the scanned buffer and is valid only while that buffer is unchanged.
    const uint8_t* inData = nullptr;
    size_t end = 0;  // offset just past the item
};

// Reads tag and total; the item must fit in [pos, limit).
bool ReadItemFrame(const uint8_t* data, size_t pos, size_t limit, uint8_t* tag, size_t* bodyStart,
                   uint32_t* total) {
    if (pos >= limit) return false;
    *tag = data[pos];
    // When only the tag byte is left, available is 0 and decoding fails, so a lone tag is
    // rejected.
    size_t used = BerLengthDecode(data + pos + 1, limit - pos - 1, total);
    if (used == 0) return false;
    *bodyStart = pos + 1 + used;
    // Example: at pos 0 with limit 20 and bytes tag, 0x05, body starts at 2; 5 is at most 18, so
    // the item ends at 7.
    return *total <= limit - *bodyStart;
}

bool ReadItem(const uint8_t* data, size_t pos, size_t limit, ItemView* item) {
    size_t body = 0;
    uint32_t total = 0;
    if (!ReadItemFrame(data, pos, limit, &item->tag, &body, &total)) return false;
    size_t end = body + total;
    size_t cursor = body;
    item->inLength = 0;
    item->outLength = 0;
    // The in and out lengths are decoded only within the item's own body, bounded by end rather
    // than by limit.
    if (item->tag & KA_SER_TAG_IN_LENGTH) {
        size_t used = BerLengthDecode(data + cursor, end - cursor, &item->inLength);
        if (used == 0) return false;
        cursor += used;
    }
    if (item->tag & KA_SER_TAG_OUT_LENGTH) {
        size_t used = BerLengthDecode(data + cursor, end - cursor, &item->outLength);
        if (used == 0) return false;
        cursor += used;
    }
    // The in data must fit in what is left of the body after the length fields.
    if (item->inLength > end - cursor) return false;
    item->inData = data + cursor;
    item->end = end;
    return true;
}

}  // namespace

// Examples: 0x7F gives 7F; 200 gives 81 C8; 0x1234 gives 82 12 34; 0x12345 gives 83 01 23 45. out
// must have room for 4 bytes.
size_t BerLengthEncode(uint32_t value, uint8_t* out) {
    if (value < 0x80) {
        out[0] = static_cast<uint8_t>(value);
        return 1;
    }
    if (value < 0x100) {
        out[0] = 0x81;
        out[1] = static_cast<uint8_t>(value);
        return 2;
    }
    if (value < 0x10000) {
        out[0] = 0x82;
        out[1] = static_cast<uint8_t>(value >> 8);
        out[2] = static_cast<uint8_t>(value);
        return 3;
    }
    if (value <= KA_SER_MAX_LENGTH) {
        out[0] = 0x83;
        out[1] = static_cast<uint8_t>(value >> 16);
        out[2] = static_cast<uint8_t>(value >> 8);
        out[3] = static_cast<uint8_t>(value);
        return 4;
    }
    // A value above KA_SER_MAX_LENGTH gives 0, which every caller here treats as failure.
    return 0;
}

// Returns the bytes used, or 0 on failure. Short form: a first byte below 0x80 is the value. Long
// form: 0x81 to 0x83 followed by 1 to 3 big-endian bytes, for example 82 01 00 gives 256. A first
// byte of 0x80, a count above 3, or a truncated form gives 0.
size_t BerLengthDecode(const uint8_t* data, size_t available, uint32_t* value) {
    if (data == nullptr || available == 0 || value == nullptr) return 0;
    uint8_t first = data[0];
    if (first < 0x80) {
        *value = first;
        return 1;
    }
    size_t count = first & 0x7F;
    if (count == 0 || count > 3 || count + 1 > available) return 0;
    uint32_t v = 0;
    for (size_t i = 1; i <= count; ++i) v = (v << 8) | data[i];
    *value = v;
    return count + 1;
}

// The loop runs while cap is at most needed, so the result always exceeds needed. Example:
// capacity 0 and needed 100 go 1, 2, 4 and so on up to 128; capacity 0x20000 with needed 0x20000
// gives 0x30000. Fails if growth passes 32 bits.
bool SerializerGrowCapacity(uint32_t capacity, uint32_t needed, uint32_t* grown) {
    if (grown == nullptr) return false;
    uint64_t cap = capacity != 0 ? capacity : 1;
    while (cap <= needed) {
        cap = cap >= kGrowByHalfFrom ? cap / 2 * 3 : cap * 2;
        if (cap > 0xFFFFFFFFu) return false;
    }
    *grown = static_cast<uint32_t>(cap);
    return true;
}

// XOR of the little-endian 32-bit words. The 1 to 3 leftover bytes are folded with the first one
// highest; for size 6 the tail is data[4] shifted left 8, ORed with data[5].
uint32_t GuardedBufferChecksum(const uint8_t* data, uint32_t size) {
    uint32_t sum = 0;
    uint32_t words = size / 4;
    for (uint32_t i = 0; i < words; ++i) sum ^= ReadLe32(data + 4 * i);
    uint32_t tail = 0;
    for (uint32_t i = words * 4; i < size; ++i) tail = (tail << 8) | data[i];
    return sum ^ tail;
}

// Layout: an 8-byte GuardHead, size data bytes, a 4-byte guard word, then 4 bytes for the
// checksum. calloc zeroes everything, so data past sourceLength is zero and checksumFlag starts at
// 0. The returned pointer is the data, not the block.
void* GuardedBufferAlloc(uint32_t size, const void* source, uint32_t sourceLength,
                         bool withChecksum) {
    if (sourceLength > size) return nullptr;
    size_t total = sizeof(GuardHead) + static_cast<size_t>(size) + 8;
    auto* block = static_cast<uint8_t*>(std::calloc(1, total));
    if (block == nullptr) return nullptr;
    auto* head = reinterpret_cast<GuardHead*>(block);
    head->size = size;
    uint8_t* data = block + sizeof(GuardHead);
    if (source != nullptr && sourceLength > 0) std::memcpy(data, source, sourceLength);
    WriteLe32(data + size, KA_GUARD_WORD);
    // The checksum covers the full size, including the zeroed tail, and is made only when source
    // data was given.
    if (withChecksum && source != nullptr) {
        head->checksumFlag = 1;
        WriteLe32(data + size + 4, GuardedBufferChecksum(data, size));
    }
    return data;
}

uint32_t GuardedBufferSize(const void* data) {
    if (data == nullptr) return 0;
    // The pointer must come from GuardedBufferAlloc, since the header is read from the 8 bytes
    // before it.
    const auto* head =
        reinterpret_cast<const GuardHead*>(static_cast<const uint8_t*>(data) - sizeof(GuardHead));
    return head->size;
}

void GuardedBufferCheckFree(void* data, bool* guardBroken, bool* checksumBad) {
    // Both flags are cleared first, so they are defined even for a null pointer. The block is
    // freed whatever the checks find.
    if (guardBroken != nullptr) *guardBroken = false;
    if (checksumBad != nullptr) *checksumBad = false;
    if (data == nullptr) return;
    auto* bytes = static_cast<uint8_t*>(data);
    auto* block = bytes - sizeof(GuardHead);
    const auto* head = reinterpret_cast<const GuardHead*>(block);
    if (ReadLe32(bytes + head->size) != KA_GUARD_WORD && guardBroken != nullptr)
        *guardBroken = true;
    if (head->checksumFlag != 0 &&
        ReadLe32(bytes + head->size + 4) != GuardedBufferChecksum(bytes, head->size) &&
        checksumBad != nullptr) {
        *checksumBad = true;
    }
    std::free(block);
}

ISerializer* SerializerCreate() {
    // nothrow: gives null on allocation failure instead of throwing.
    return new (std::nothrow) CSerializer();
}

CSerializer::CSerializer() = default;

CSerializer::~CSerializer() {
    // Lent buffers are freed first, so pointers handed out by Unpack are invalid once the
    // serializer is destroyed.
    ReleaseBuffers(nullptr, nullptr);
    std::free(buffer_);
}

bool CSerializer::SetName(const char* name) {
    if (name == nullptr || name[0] == '\0') return false;
    // The name and its NUL must fit in one BER length.
    if (std::strlen(name) + 1 > KA_SER_MAX_LENGTH) return false;
    name_ = name;
    hasName_ = 1;
    return true;
}

bool CSerializer::GetName(const char** out) {
    if (out == nullptr) return false;
    if (hasName_ != 0 && !name_.empty()) {
        *out = name_.c_str();
        return true;
    }
    *out = nullptr;
    return false;
}

bool CSerializer::Reserve(uint32_t needed) {
    uint32_t wanted = capacity_;
    // Grows only when needed is at least capacity_. Because the grown size always exceeds needed,
    // at least one byte stays spare. With no buffer yet, it allocates capacity_ as it stands.
    if (needed >= capacity_ && !SerializerGrowCapacity(capacity_, needed, &wanted)) return false;
    if (buffer_ != nullptr && wanted == capacity_) return true;
    auto* grown = static_cast<uint8_t*>(std::calloc(1, wanted));
    if (grown == nullptr) return false;
    if (buffer_ != nullptr) {
        // Only used_ bytes are copied; calloc leaves the rest of the new buffer zero.
        std::memcpy(grown, buffer_, used_);
        std::free(buffer_);
    }
    buffer_ = grown;
    capacity_ = wanted;
    return true;
}

bool CSerializer::Append(const void* data, uint32_t length) {
    if (length == 0) return true;
    // The overflow test comes before the sum, so used_ plus length never wraps.
    if (length > 0xFFFFFFFFu - used_ || !Reserve(used_ + length)) return false;
    std::memcpy(buffer_ + used_, data, length);
    used_ += length;
    return true;
}

bool CSerializer::AppendLength(uint32_t value) {
    uint8_t encoded[4];
    size_t n = BerLengthEncode(value, encoded);
    return n != 0 && Append(encoded, static_cast<uint32_t>(n));
}

// An item is "direction,kind[,size[,outsize]]". direction is in, out or inout. kind v packs the
// bytes at address; p and pz treat address as holding a pointer. *ok becomes true only when the
// item was appended.
bool CSerializer::PackItem(const std::string& itemText, const void* address, bool* ok) {
    *ok = false;
    std::vector<std::string> fields = Split(itemText, ',');
    if (fields.size() < 2 || fields.size() > 4) return false;
    for (auto& f : fields) f = Trim(f);
    bool in = false;
    bool out = false;
    if (fields[0] == "in")
        in = true;
    else if (fields[0] == "out")
        out = true;
    else if (fields[0] == "inout")
        in = out = true;
    else
        return false;
    const std::string& kind = fields[1];
    if (kind != "v" && kind != "p" && kind != "pz") return false;
    if (address == nullptr) return false;

    uint32_t size = 0;
    // v and p require a size. pz may give one, but its sizes come from the string length instead.
    if (kind != "pz" && (fields.size() < 3 || !ParseDecimal(fields[2], &size))) return false;
    if (kind == "pz" && fields.size() >= 3 && !fields[2].empty() &&
        !ParseDecimal(fields[2], &size)) {
        return false;
    }
    uint32_t outField = 0;
    bool hasOutField = fields.size() == 4;
    if (hasOutField && !ParseDecimal(fields[3], &outField)) return false;

    const uint8_t* data = nullptr;
    uint8_t tag = 0;
    // For v, address is the data itself and cannot be null. For p and pz, the pointer stored at
    // address is followed and may be null.
    if (kind == "v") {
        data = static_cast<const uint8_t*>(address);
    } else {
        tag |= KA_SER_TAG_POINTER;
        data = *static_cast<const uint8_t* const*>(address);
    }
    uint32_t inSize = 0;
    uint32_t outSize = 0;
    // A null pz pointer keeps both sizes at 0.
    if (kind == "pz") {
        if (data != nullptr) {
            size_t len = std::strlen(reinterpret_cast<const char*>(data)) + 1;
            if (len > KA_SER_MAX_LENGTH) return false;
            inSize = outSize = static_cast<uint32_t>(len);
        }
    } else if (in && out) {
        inSize = size;
        outSize = hasOutField ? outField : size;
    } else if (out) {
        outSize = size;
    } else {
        inSize = size;
        outSize = hasOutField ? outField : 0;
    }
    // This runs after the sizes are chosen, so such an item carries in-length 0 and no data.
    // Example: "out,p,8" in a named serializer gives in-length 0, out-length 8, total 2.
    if (out && !in && hasName_ != 0) in = true;  // named requests mark out items in too
    // Sizes for a direction that is not set are dropped, so a fourth field on an in item has no
    // effect.
    if (!out) outSize = 0;
    if (!in) inSize = 0;
    if (in) tag |= KA_SER_TAG_IN;
    if (out) tag |= KA_SER_TAG_OUT;

    if (data == nullptr) {
        // A null pointer: tag with the null bit, total 0, nothing else.
        tag |= KA_SER_TAG_NULL;
        // Two bytes in all: the tag and a total of 0.
        uint8_t item[2] = {tag, 0};
        *ok = Append(item, 2);
        return *ok;
    }
    uint8_t inBer[4] = {};
    uint8_t outBer[4] = {};
    size_t inBerLen = 0;
    size_t outBerLen = 0;
    if (in) {
        tag |= KA_SER_TAG_IN_LENGTH;
        inBerLen = BerLengthEncode(inSize, inBer);
    }
    if (out) {
        tag |= KA_SER_TAG_OUT_LENGTH;
        outBerLen = BerLengthEncode(outSize, outBer);
    }
    // Example: "in,p,16" gives an in length of 1 byte, no out length, and 16 data bytes, so total
    // is 17; the item is tag, 0x11, 0x10, then the 16 bytes.
    uint64_t total = inBerLen + outBerLen + static_cast<uint64_t>(inSize);
    if (total > KA_SER_MAX_LENGTH) return false;
    // Reserves once for the data plus header slack, so the appends below only fill in.
    if (static_cast<uint64_t>(used_) + inSize + kPackSlack > 0xFFFFFFFFu ||
        !Reserve(used_ + inSize + kPackSlack)) {
        return false;
    }
    *ok = Append(&tag, 1) && AppendLength(static_cast<uint32_t>(total)) &&
          Append(inBer, static_cast<uint32_t>(inBerLen)) &&
          Append(outBer, static_cast<uint32_t>(outBerLen)) && Append(data, inSize);
    return *ok;
}

bool CSerializer::Pack(const char* format, ...) {
    if (format == nullptr) return false;
    // After SetBuffer the loaded data is wiped and packing restarts. Otherwise a second Pack
    // appends after what is already there.
    if (loaded_) {
        if (buffer_ != nullptr) std::memset(buffer_, 0, capacity_);
        used_ = 0;
        loaded_ = false;
    }
    if (hasName_ != 0) {
        uint32_t nameLength = static_cast<uint32_t>(name_.size() + 1);
        uint8_t tag = KA_SER_TAG_NAME;
        // The name item is tag, BER length, then the name including its NUL.
        if (!Append(&tag, 1) || !AppendLength(nameLength) || !Append(name_.c_str(), nameLength)) {
            return false;
        }
    }
    std::string text = format;
    // A blank format packs only the name, if there is one.
    if (Trim(text).empty()) return true;
    va_list args;
    va_start(args, format);
    bool ok = true;
    // One va_arg is read per item, in format order, and each must be an address. A trailing ';'
    // makes an empty item that fails.
    for (const std::string& item : Split(text, ';')) {
        const void* address = va_arg(args, const void*);
        bool packed = false;
        PackItem(item, address, &packed);
        // Stops at the first failing item; items packed before it stay in the buffer.
        if (!packed) {
            ok = false;
            break;
        }
    }
    va_end(args);
    return ok;
}

bool CSerializer::GetBuffer(uint8_t* out, uint32_t* length) {
    if (buffer_ == nullptr || length == nullptr) return false;
    // With a null out, only the size is reported. With too small a buffer, the needed size is
    // reported and false returned.
    if (out == nullptr) {
        *length = used_;
        return true;
    }
    if (*length < used_) {
        *length = used_;
        return false;
    }
    std::memcpy(out, buffer_, used_);
    *length = used_;
    return true;
}

bool CSerializer::SetBuffer(const uint8_t* data, uint32_t length) {
    if (data == nullptr) return false;
    // The old content is cleared before validation, so a failed load leaves the serializer empty
    // and still marked loaded.
    if (buffer_ != nullptr) std::memset(buffer_, 0, capacity_);
    used_ = 0;
    loaded_ = true;
    // The chain must consist of whole items ending exactly at length.
    size_t pos = 0;
    // Walks frame by frame and must land exactly on length. Example: length 7 holding one item
    // with total 5 ends at 7; a total of 6 would overrun and fail.
    while (pos < length) {
        uint8_t tag = 0;
        size_t body = 0;
        uint32_t total = 0;
        if (!ReadItemFrame(data, pos, length, &tag, &body, &total)) return false;
        pos = body + total;
    }
    size_t start = 0;
    hasName_ = 0;
    name_.clear();
    if (length > 0 && data[0] == KA_SER_TAG_NAME) {
        uint8_t tag = 0;
        size_t body = 0;
        uint32_t total = 0;
        // The result is ignored because the chain check above already accepted this frame.
        ReadItemFrame(data, 0, length, &tag, &body, &total);
        const char* text = reinterpret_cast<const char*>(data + body);
        size_t nameLength = strnlen(text, total);
        // Example: total 5 holding "abcd" plus NUL gives 4 and is accepted; "abcde" gives 5 and is
        // rejected.
        if (nameLength == total) return false;  // not NUL-terminated
        name_.assign(text, nameLength);
        hasName_ = 1;
        start = body + total;
    }
    // Only the items after the name are copied, so Unpack starts at the first data item.
    return Append(data + start, static_cast<uint32_t>(length - start)) || length == start;
}

// Targets match items one to one, in order, from the start of the buffer. A count below 1 returns
// true without reading.
bool CSerializer::Unpack(const KaUnpackTarget* targets, int32_t count) {
    if (count < 1) return true;
    if (targets == nullptr) return false;
    size_t pos = 0;
    for (int32_t i = 0; i < count; ++i) {
        const KaUnpackTarget& target = targets[i];
        ItemView item;
        if (target.address == nullptr || buffer_ == nullptr ||
            !ReadItem(buffer_, pos, used_, &item)) {
            return false;
        }
        // A name item is only met when the buffer came from a named Pack rather than from
        // SetBuffer.
        if (item.tag == KA_SER_TAG_NAME) return false;
        if ((item.tag & (KA_SER_TAG_POINTER | KA_SER_TAG_NULL)) ==
            (KA_SER_TAG_POINTER | KA_SER_TAG_NULL)) {
            // A null pointer item can only fill a pointer-sized pointer target, which is set to
            // null.
            if (!target.isPointer || target.size != sizeof(void*)) return false;
            *static_cast<void**>(target.address) = nullptr;
        } else {
            uint8_t kind = item.tag & 0xE0;
            // Only these three combinations of the top three tag bits are pointer items; every
            // other combination is copied as a value.
            bool pointerKind = kind == 0xE0 || kind == 0xA0 || kind == 0x60;
            if (pointerKind != target.isPointer) return false;
            if (pointerKind) {
                if (target.size != sizeof(void*)) return false;
                void* lent = nullptr;
                if (kind == 0xE0) {
                    // Room for the answer, and never less than the data sent.
                    uint32_t room = item.outLength > item.inLength ? item.outLength : item.inLength;
                    lent = GuardedBufferAlloc(room, item.inData, item.inLength, false);
                } else if (kind == 0xA0) {
                    // Exactly the sent data, with a checksum, so ReleaseBuffers reports it if the
                    // contents were changed.
                    lent = GuardedBufferAlloc(item.inLength, item.inData, item.inLength, true);
                } else {
                    // A zeroed buffer of the out size, with nothing copied in.
                    lent = GuardedBufferAlloc(item.outLength, nullptr, 0, false);
                }
                if (lent == nullptr) return false;
                // The buffer stays owned by the serializer until ReleaseBuffers or destruction.
                lent_.push_back(lent);
                *static_cast<void**>(target.address) = lent;
            } else {
                // Only inLength bytes are written; target bytes past them are left unchanged.
                if (item.inLength > target.size) return false;
                if (item.inLength > 0) std::memcpy(target.address, item.inData, item.inLength);
            }
        }
        pos = item.end;
    }
    return true;
}

// Frees every lent buffer, even after a bad check. Each flag becomes 1 if any buffer had a changed
// guard word or checksum. Always returns true.
bool CSerializer::ReleaseBuffers(uint8_t* guardBroken, uint8_t* checksumBad) {
    bool anyGuard = false;
    bool anyChecksum = false;
    for (void* lent : lent_) {
        bool guard = false;
        bool checksum = false;
        GuardedBufferCheckFree(lent, &guard, &checksum);
        anyGuard = anyGuard || guard;
        anyChecksum = anyChecksum || checksum;
    }
    lent_.clear();
    if (guardBroken != nullptr) *guardBroken = anyGuard ? 1 : 0;
    if (checksumBad != nullptr) *checksumBad = anyChecksum ? 1 : 0;
    return true;
}

uint32_t CSerializer::GetBufferSize(const void* guarded) {
    // Valid only for pointers handed out by Unpack and not yet released.
    return GuardedBufferSize(guarded);
}
