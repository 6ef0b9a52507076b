// A small CBOR encoder and decoder for the simulated key. Encoding is
// canonical as CTAP2 requires: shortest lengths, definite lengths only, map
// keys sorted by their encoded bytes (shorter first, then bytewise).
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace keysim::cbor {

struct Value {
    enum class Type { Unsigned, Negative, Bytes, Text, Array, Map, Bool, Null };
    Type type = Type::Null;
    uint64_t number = 0;  // Unsigned: the value; Negative: -1 - value
    bool boolean = false;
    std::vector<uint8_t> bytes;
    std::string text;
    std::vector<Value> items;
    std::vector<std::pair<Value, Value>> entries;

    static Value Int(int64_t v);
    static Value Bytes(std::vector<uint8_t> b);
    static Value Text(std::string t);
    static Value Bool(bool b);
    static Value Array(std::vector<Value> items);
    static Value Map(std::vector<std::pair<Value, Value>> entries);

    bool IsInt() const { return type == Type::Unsigned || type == Type::Negative; }
    int64_t AsInt() const;
    // The entry of a map with this key, or null.
    const Value* Find(const Value& key) const;
};

bool operator==(const Value& a, const Value& b);

std::vector<uint8_t> Encode(const Value& v);
// Decodes one item; *used tells how many bytes it took. Rejects
// indefinite lengths, nesting deeper than 16 and items that run past the end.
bool Decode(const uint8_t* data, size_t len, Value* out, size_t* used);

// One entry of a map, with where its value's bytes stand in the input.
struct MapEntry {
    Value key;
    Value value;
    size_t offset = 0;
    size_t length = 0;
};
// Decodes a map that fills the input exactly, keeping each value's bytes as
// they came (signatures are computed over those bytes, not a re-encoding).
// False for anything else, for trailing bytes and for a key given twice.
bool DecodeMapEntries(const uint8_t* data, size_t len, std::vector<MapEntry>* out);

}  // namespace keysim::cbor
