/*
 * Reads CBOR items from a caller's buffer through one cursor, m_at, without copying. Head decodes
 * the initial byte and any 1 to 8 big-endian argument bytes; Unsigned and String read a head and
 * then check its major type, and String and SkipAt then step over the payload. Head moves the
 * cursor before that type check is made, so a false return can leave the cursor past the head it
 * read. The same item cannot then be tried again with another method.
 */
#include "device/CborRead.h"

namespace {

// SkipAt fails only when depth goes above this, so items at depths 0 through 16 are accepted. A
// tag uses up a level just as an array or map does.
constexpr int kMaxDepth = 16;

}  // namespace

bool CborReader::Head(uint8_t* major, uint64_t* arg) {
    if (m_at >= m_len) return false;
    const uint8_t initial = m_data[m_at];
    *major = static_cast<uint8_t>(initial >> 5);
    const uint8_t info = initial & 0x1F;
    uint32_t extra;
    // Example: 0x19 0x01 0x00 is major 0 with info 25, so two extra bytes follow and the value is
    // 256.
    if (info < 24) {
        extra = 0;
    } else if (info <= 27) {
        extra = 1u << (info - 24);  // 1, 2, 4 or 8 bytes
    } else {
        return false;  // reserved, or an indefinite length
    }
    // The check on m_at at the top keeps this subtraction from wrapping.
    if (m_len - m_at - 1 < extra) return false;
    // Small values sit in the initial byte itself; longer ones are built big-endian from zero.
    uint64_t value = info < 24 ? info : 0;
    for (uint32_t i = 0; i < extra; ++i) value = value << 8 | m_data[m_at + 1 + i];
    m_at += 1 + extra;
    *arg = value;
    return true;
}

bool CborReader::Unsigned(uint64_t* value) {
    uint8_t major;
    return Head(&major, value) && major == kUnsigned;
}

bool CborReader::String(uint8_t major, const uint8_t** bytes, uint32_t* len) {
    uint8_t got;
    uint64_t n;
    // The length is checked against the bytes after the head in 64 bits, before it is narrowed to
    // 32.
    if (!Head(&got, &n) || got != major || n > m_len - m_at) return false;
    *bytes = m_data + m_at;
    *len = static_cast<uint32_t>(n);
    m_at += static_cast<uint32_t>(n);
    return true;
}

bool CborReader::Skip() {
    return SkipAt(0);
}

bool CborReader::SkipAt(int depth) {
    if (depth > kMaxDepth) return false;
    uint8_t major;
    uint64_t arg;
    if (!Head(&major, &arg)) return false;
    switch (major) {
        case kBytes:
        case kText:
            if (arg > m_len - m_at) return false;
            m_at += static_cast<uint32_t>(arg);
            return true;
        case kArray:
        case kMap: {
            // Every item takes at least one byte: a count beyond the bytes
            // left cannot be real.
            const uint64_t items = major == kMap ? arg * 2 : arg;
            // Checking arg against m_len first keeps the doubled map count from overflowing.
            // Example: a map of 3 pairs needs 6 items, so with 5 bytes left it fails before any
            // recursion.
            if (arg > m_len || items > m_len - m_at) return false;
            for (uint64_t i = 0; i < items; ++i)
                if (!SkipAt(depth + 1)) return false;
            return true;
        }
        case kTag:
            // A tag's argument is only its number; the tagged content is the next item, one level
            // deeper.
            return SkipAt(depth + 1);
        default:  // integers and simple values: the head is all
            return true;
    }
}
