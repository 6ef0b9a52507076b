/*
 * Decodes CBOR item heads and walks items within the bytes between m_p and m_end. Head is the one
 * decoder every read goes through: it checks the argument bytes and, for byte and text strings,
 * the payload length against the bytes left. Each Read decodes into a local copy of the cursor and
 * commits it to m_p only on success, so a failed read leaves the position unchanged. Skip walks
 * nested arrays, maps and tags recursively under a depth bound and restores the cursor if any part
 * fails.
 */
#include "device/ctap/CborReader.h"

#include <cstring>

namespace {

// Nesting limit for SkipDepth: a depth above this fails, which bounds the recursion a deeply
// nested reply can cause.
constexpr int kMaxDepth = 8;

}  // namespace

bool CborReader::Head(const uint8_t** at, uint8_t* major, uint64_t* value) const {
    const uint8_t* p = *at;
    if (p >= m_end) return false;
    const uint8_t initial = *p++;
    *major = initial >> 5;
    const uint8_t info = initial & 0x1F;
    uint64_t v;
    if (info < 24) {
        v = info;
    } else if (info <= 27) {
        // Info 24 to 27 means 1, 2, 4 or 8 argument bytes follow, big-endian; e.g. 19 01 00 is
        // major 0, info 25, n = 2, v = 256.
        const size_t n = size_t{1} << (info - 24);  // 1, 2, 4 or 8 bytes
        if (static_cast<size_t>(m_end - p) < n) return false;
        v = 0;
        for (size_t i = 0; i < n; ++i) v = v << 8 | p[i];
        p += n;
    } else {
        return false;  // reserved, or an indefinite length
    }
    // Bounding a string's length here lets ReadString and SkipDepth advance by v without a further
    // check; e.g. 58 20 with only 10 bytes left fails.
    if ((*major == CBOR_BYTES || *major == CBOR_TEXT) && v > static_cast<uint64_t>(m_end - p))
        return false;
    *value = v;
    *at = p;
    return true;
}

bool CborReader::PeekHead(uint8_t* major, uint64_t* value) const {
    const uint8_t* p = m_p;
    return Head(&p, major, value);
}

bool CborReader::ReadUint(uint64_t* value) {
    const uint8_t* p = m_p;
    uint8_t major;
    if (!Head(&p, &major, value) || major != CBOR_UINT) return false;
    m_p = p;
    return true;
}

bool CborReader::ReadInt(int64_t* value) {
    const uint8_t* p = m_p;
    uint8_t major;
    uint64_t v;
    if (!Head(&p, &major, &v) || (major != CBOR_UINT && major != CBOR_NEGINT) ||
        v > static_cast<uint64_t>(INT64_MAX))
        return false;
    *value = major == CBOR_UINT ? static_cast<int64_t>(v) : -1 - static_cast<int64_t>(v);
    m_p = p;
    return true;
}

bool CborReader::ReadString(uint8_t want, const uint8_t** data, size_t* len) {
    const uint8_t* p = m_p;
    uint8_t major;
    uint64_t v;
    if (!Head(&p, &major, &v) || major != want) return false;
    *data = p;
    *len = static_cast<size_t>(v);
    // p + v stays within the buffer because Head rejected any string length beyond the bytes left.
    m_p = p + v;
    return true;
}

bool CborReader::ReadBytes(const uint8_t** data, size_t* len) {
    return ReadString(CBOR_BYTES, data, len);
}

bool CborReader::ReadText(const uint8_t** data, size_t* len) {
    return ReadString(CBOR_TEXT, data, len);
}

bool CborReader::ReadMap(uint64_t* count) {
    const uint8_t* p = m_p;
    uint8_t major;
    if (!Head(&p, &major, count) || major != CBOR_MAP) return false;
    m_p = p;
    return true;
}

bool CborReader::ReadArray(uint64_t* count) {
    const uint8_t* p = m_p;
    uint8_t major;
    if (!Head(&p, &major, count) || major != CBOR_ARRAY) return false;
    m_p = p;
    return true;
}

bool CborReader::Skip() {
    const uint8_t* start = m_p;
    if (SkipDepth(0)) return true;
    // SkipDepth advances m_p as it goes; on failure the cursor is put back, so Skip, like the
    // reads, moves nothing.
    m_p = start;
    return false;
}

bool CborReader::SkipDepth(int depth) {
    if (depth > kMaxDepth) return false;
    uint8_t major;
    uint64_t v;
    if (!Head(&m_p, &major, &v)) return false;
    switch (major) {
        case CBOR_BYTES:
        case CBOR_TEXT:
            m_p += v;
            return true;
        case CBOR_ARRAY:
        case CBOR_MAP: {
            // Every member takes at least one byte: a count beyond the bytes
            // left is false at once, without walking it.
            const uint64_t items = major == CBOR_MAP ? v * 2 : v;
            // v is checked first because it is bounded by the bytes left, so doubling it for a map
            // cannot overflow; items must then fit too, at one byte per member at least.
            if (v > static_cast<uint64_t>(m_end - m_p) ||
                items > static_cast<uint64_t>(m_end - m_p))
                return false;
            for (uint64_t i = 0; i < items; ++i)
                if (!SkipDepth(depth + 1)) return false;
            return true;
        }
        case CBOR_TAG:
            return SkipDepth(depth + 1);
        // Major 0, 1 and 7 carry nothing after the head; a float's 2, 4 or 8 bytes are its head's
        // argument, which Head already consumed.
        default:  // integers and simple values: the head is all
            return true;
    }
}

bool CborTextIs(const uint8_t* text, size_t len, const char* name) {
    const size_t n = std::strlen(name);
    // Lengths are compared first, so memcmp never reads past the text.
    return len == n && std::memcmp(text, name, n) == 0;
}
