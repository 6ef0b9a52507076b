/*
 * Builds, encodes and decodes CBOR values for the key. Values are made with the static
 * constructors. Encode walks a Value recursively through EncodeInto, which writes each item's head
 * with Head and sorts map entries by their encoded keys, so equal content always gives equal
 * bytes. DecodeAt reads one item at a shared position and fails on truncated, indefinite, tagged
 * or too deeply nested input. Equality compares these canonical encodings, and both Find and the
 * duplicate-key check in DecodeMapEntries depend on that.
 */
#include "Cbor.h"

#include <algorithm>

namespace keysim::cbor {

Value Value::Int(int64_t v) {
    Value x;
    if (v >= 0) {
        x.type = Type::Unsigned;
        x.number = static_cast<uint64_t>(v);
    } else {
        x.type = Type::Negative;
        // Stored as -1 - v, so -25 keeps number 24. Even INT64_MIN gives INT64_MAX here without
        // overflow.
        x.number = static_cast<uint64_t>(-1 - v);
    }
    return x;
}
Value Value::Bytes(std::vector<uint8_t> b) {
    Value x;
    x.type = Type::Bytes;
    x.bytes = std::move(b);
    return x;
}
Value Value::Text(std::string t) {
    Value x;
    x.type = Type::Text;
    x.text = std::move(t);
    return x;
}
Value Value::Bool(bool b) {
    Value x;
    x.type = Type::Bool;
    x.boolean = b;
    return x;
}
Value Value::Array(std::vector<Value> items) {
    Value x;
    x.type = Type::Array;
    x.items = std::move(items);
    return x;
}
Value Value::Map(std::vector<std::pair<Value, Value>> entries) {
    Value x;
    x.type = Type::Map;
    x.entries = std::move(entries);
    return x;
}

int64_t Value::AsInt() const {
    // Non-integer types give 0, so callers test IsInt first.
    if (type == Type::Unsigned) return static_cast<int64_t>(number);
    if (type == Type::Negative) return -1 - static_cast<int64_t>(number);
    return 0;
}

// Linear search where the first match wins. The match is by encoded bytes, so Int(1) finds a key
// that arrived in a longer form such as 0x18 0x01.
const Value* Value::Find(const Value& key) const {
    for (const auto& entry : entries)
        if (entry.first == key) return &entry.second;
    return nullptr;
}

// Both sides are re-encoded canonically, so two maps that differ only in entry order compare
// equal.
bool operator==(const Value& a, const Value& b) {
    return Encode(a) == Encode(b);
}

namespace {

// The major type goes in the top three bits and the count in the shortest form: inline below 24,
// otherwise info 24 to 27 followed by 1, 2, 4 or 8 big-endian bytes. For example, major 2 with n
// 300 gives 0x59 0x01 0x2C.
void Head(std::vector<uint8_t>* out, uint8_t major, uint64_t n) {
    uint8_t m = static_cast<uint8_t>(major << 5);
    if (n < 24) {
        out->push_back(static_cast<uint8_t>(m | n));
    } else if (n <= 0xFF) {
        out->push_back(m | 24);
        out->push_back(static_cast<uint8_t>(n));
    } else if (n <= 0xFFFF) {
        out->push_back(m | 25);
        for (int s = 8; s >= 0; s -= 8) out->push_back(static_cast<uint8_t>(n >> s));
    } else if (n <= 0xFFFFFFFFULL) {
        out->push_back(m | 26);
        for (int s = 24; s >= 0; s -= 8) out->push_back(static_cast<uint8_t>(n >> s));
    } else {
        out->push_back(m | 27);
        for (int s = 56; s >= 0; s -= 8) out->push_back(static_cast<uint8_t>(n >> s));
    }
}

void EncodeInto(const Value& v, std::vector<uint8_t>* out) {
    switch (v.type) {
        case Value::Type::Unsigned:
            Head(out, 0, v.number);
            break;
        case Value::Type::Negative:
            Head(out, 1, v.number);
            break;
        case Value::Type::Bytes:
            Head(out, 2, v.bytes.size());
            out->insert(out->end(), v.bytes.begin(), v.bytes.end());
            break;
        case Value::Type::Text:
            Head(out, 3, v.text.size());
            out->insert(out->end(), v.text.begin(), v.text.end());
            break;
        case Value::Type::Array:
            Head(out, 4, v.items.size());
            for (const auto& item : v.items) EncodeInto(item, out);
            break;
        case Value::Type::Map: {
            // Each entry is encoded first so that the sort can compare encoded key bytes.
            // Duplicate keys are not merged; both are written.
            std::vector<std::pair<std::vector<uint8_t>, std::vector<uint8_t>>> encoded;
            for (const auto& entry : v.entries)
                encoded.emplace_back(Encode(entry.first), Encode(entry.second));
            // Canonical order: shorter keys first, then bytewise.
            std::sort(encoded.begin(), encoded.end(), [](const auto& a, const auto& b) {
                // Int(1) encodes as 01, Int(-1) as 20 and Text "a" as 61 61. So 01 sorts before 20
                // on bytes, and both come before the longer 61 61.
                if (a.first.size() != b.first.size()) return a.first.size() < b.first.size();
                return a.first < b.first;
            });
            Head(out, 5, encoded.size());
            for (const auto& entry : encoded) {
                out->insert(out->end(), entry.first.begin(), entry.first.end());
                out->insert(out->end(), entry.second.begin(), entry.second.end());
            }
            break;
        }
        case Value::Type::Bool:
            out->push_back(v.boolean ? 0xF5 : 0xF4);
            break;
        case Value::Type::Null:
            out->push_back(0xF6);
            break;
    }
}

// Consumes one item from *pos and leaves *pos just past it. On failure *pos and *out may already
// be partly changed, so callers throw both away.
bool DecodeAt(const uint8_t* data, size_t len, size_t* pos, Value* out, int depth) {
    // depth counts nesting from the caller's start, which stops recursion on deeply nested input.
    if (depth > 16 || *pos >= len) return false;
    uint8_t initial = data[(*pos)++];
    uint8_t major = initial >> 5;
    uint8_t info = initial & 0x1F;
    // Among simple values only false (20), true (21) and null (22) are accepted. Floats and all
    // other simple values fail.
    if (major == 7) {
        if (info == 20 || info == 21) {
            *out = Value::Bool(info == 21);
            return true;
        }
        if (info == 22) {
            *out = Value();
            return true;
        }
        return false;
    }
    uint64_t n = 0;
    if (info < 24) {
        n = info;
    } else if (info <= 27) {
        // Info 24 to 27 selects 1, 2, 4 or 8 following bytes. Non-shortest forms are accepted
        // here, although re-encoding shortens them.
        size_t size = size_t{1} << (info - 24);
        // *pos is at most len after the initial byte is read, so this subtraction cannot wrap.
        if (len - *pos < size) return false;
        for (size_t i = 0; i < size; ++i) n = n << 8 | data[(*pos)++];
    } else {
        return false;  // indefinite lengths and reserved values
    }
    switch (major) {
        case 0:
            out->type = Value::Type::Unsigned;
            out->number = n;
            return true;
        case 1:
            out->type = Value::Type::Negative;
            out->number = n;
            return true;
        case 2:
        case 3:
            if (len - *pos < n) return false;
            if (major == 2) {
                *out = Value::Bytes(std::vector<uint8_t>(data + *pos, data + *pos + n));
            } else {
                *out = Value::Text(std::string(reinterpret_cast<const char*>(data + *pos), n));
            }
            *pos += n;
            return true;
        case 4: {
            // The count is checked against the bytes left before anything is allocated, so a huge
            // claimed length fails at once.
            if (n > len - *pos) return false;  // each item takes a byte at least
            Value array = Value::Array({});
            for (uint64_t i = 0; i < n; ++i) {
                Value item;
                if (!DecodeAt(data, len, pos, &item, depth + 1)) return false;
                array.items.push_back(std::move(item));
            }
            *out = std::move(array);
            return true;
        }
        case 5: {
            // Each entry needs at least one byte for its key and one for its value. Decode keeps
            // duplicate keys as they come.
            if (n > (len - *pos) / 2) return false;
            Value map = Value::Map({});
            for (uint64_t i = 0; i < n; ++i) {
                Value key, value;
                if (!DecodeAt(data, len, pos, &key, depth + 1) ||
                    !DecodeAt(data, len, pos, &value, depth + 1))
                    return false;
                map.entries.emplace_back(std::move(key), std::move(value));
            }
            *out = std::move(map);
            return true;
        }
        default:
            return false;  // tags are not used by CTAP2
    }
}

}  // namespace

std::vector<uint8_t> Encode(const Value& v) {
    std::vector<uint8_t> out;
    EncodeInto(v, &out);
    return out;
}

// Reads only the first item; trailing bytes are allowed and are reported through *used. *out is
// left unchanged on failure.
bool Decode(const uint8_t* data, size_t len, Value* out, size_t* used) {
    size_t pos = 0;
    Value v;
    if (data == nullptr || !DecodeAt(data, len, &pos, &v, 0)) return false;
    *out = std::move(v);
    if (used != nullptr) *used = pos;
    return true;
}

bool DecodeMapEntries(const uint8_t* data, size_t len, std::vector<MapEntry>* out) {
    // The map head is parsed here rather than through DecodeAt so that the offset of every value
    // can be recorded. Nested items therefore start at depth 1.
    if (data == nullptr || len == 0 || (data[0] >> 5) != 5) return false;
    // The head alone, then each key and value in turn.
    size_t pos = 0;
    const uint8_t info = data[pos++] & 0x1F;
    uint64_t n = 0;
    if (info < 24) {
        n = info;
    } else if (info <= 27) {
        const size_t size = size_t{1} << (info - 24);
        if (len - pos < size) return false;
        for (size_t i = 0; i < size; ++i) n = n << 8 | data[pos++];
    } else {
        return false;
    }
    if (n > (len - pos) / 2) return false;
    std::vector<MapEntry> entries;
    for (uint64_t i = 0; i < n; ++i) {
        MapEntry e;
        if (!DecodeAt(data, len, &pos, &e.key, 1)) return false;
        // Keys are compared by canonical encoding, so 01 and 18 01 count as the same key and the
        // map is rejected.
        for (const MapEntry& seen : entries)
            if (seen.key == e.key) return false;
        // A value 18 2A that starts at byte 5 gives offset 5 and length 2.
        e.offset = pos;
        if (!DecodeAt(data, len, &pos, &e.value, 1)) return false;
        e.length = pos - e.offset;
        entries.push_back(std::move(e));
    }
    // Trailing bytes after the last entry fail.
    if (pos != len) return false;
    *out = std::move(entries);
    return true;
}

}  // namespace keysim::cbor
