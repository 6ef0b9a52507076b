/*
 * Checks the keysim CBOR encoder and decoder against fixed byte strings. Hex turns encoder output
 * into lowercase hex, so each expected form can be written as a string literal. The encoder is
 * checked on standard example values and on canonical map-key order. A decode of encoded output
 * must consume every byte and re-encode to the same bytes, and Find must return the entry for a
 * present integer key and null for an absent one. The last test feeds truncated,
 * indefinite-length, tagged, oversized and 40-deep input and expects every decode to fail.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Cbor.h"

namespace {

using keysim::cbor::Decode;
using keysim::cbor::Encode;
using keysim::cbor::Value;

// Each byte becomes two characters, high nibble first: 0xAB gives "ab". An empty vector gives an
// empty string.
std::string Hex(const std::vector<uint8_t>& b) {
    static const char d[] = "0123456789abcdef";
    std::string s;
    for (uint8_t x : b) {
        s += d[x >> 4];
        s += d[x & 15];
    }
    return s;
}

// Examples of RFC 8949 appendix A.
TEST(KeysimCbor, EncodesRfcExamples) {
    // The cases cover every integer argument width: in the initial byte (0 to 23), then 1, 2, 4
    // and 8 following bytes. Negatives store -1 - n, so -1000 is written with the argument 999,
    // which is 03e7.
    struct {
        Value v;
        const char* hex;
    } cases[] = {
        {Value::Int(0), "00"},
        {Value::Int(23), "17"},
        {Value::Int(24), "1818"},
        {Value::Int(255), "18ff"},
        {Value::Int(256), "190100"},
        {Value::Int(65535), "19ffff"},
        {Value::Int(65536), "1a00010000"},
        {Value::Int(1000000000000), "1b000000e8d4a51000"},
        {Value::Int(-1), "20"},
        {Value::Int(-24), "37"},
        {Value::Int(-25), "3818"},
        {Value::Int(-1000), "3903e7"},
        {Value::Bool(false), "f4"},
        {Value::Bool(true), "f5"},
        {Value(), "f6"},
        {Value::Bytes({1, 2, 3, 4}), "4401020304"},
        {Value::Text("IETF"), "6449455446"},
        {Value::Text("\xc3\xbc"), "62c3bc"},
        {Value::Array({Value::Int(1), Value::Array({Value::Int(2), Value::Int(3)})}), "8201820203"},
        {Value::Map({{Value::Text("a"), Value::Int(1)}, {Value::Text("b"), Value::Int(2)}}),
         "a2616101616202"},
    };
    for (const auto& c : cases) EXPECT_EQ(Hex(Encode(c.v)), c.hex);
}

TEST(KeysimCbor, SortsMapKeysCanonically) {
    // Shorter encodings first, then bytewise: 1, 10, -1, "up", "plat".
    Value m = Value::Map({{Value::Text("plat"), Value::Int(0)},
                          {Value::Text("up"), Value::Int(0)},
                          {Value::Int(-1), Value::Int(0)},
                          {Value::Int(10), Value::Int(0)},
                          {Value::Int(1), Value::Int(0)}});
    // Keys 1, 10 and -1 each encode in one byte (01, 0a, 20) and sort bytewise. "up" takes 3 bytes
    // and "plat" takes 5, so "up" comes first even though 'p' sorts before 'u'.
    EXPECT_EQ(Hex(Encode(m)), "a501000a0020006275700064706c617400");
}

TEST(KeysimCbor, DecodesWhatItEncodes) {
    Value m = Value::Map({{Value::Int(1), Value::Array({Value::Text("FIDO_2_0")})},
                          {Value::Int(3), Value::Bytes(std::vector<uint8_t>(16, 0xAB))},
                          {Value::Int(-7), Value::Bool(true)}});
    std::vector<uint8_t> bytes = Encode(m);
    Value back;
    size_t used = 0;
    // used reports how many input bytes the decode consumed. Equality with the size means nothing
    // was left over.
    ASSERT_TRUE(Decode(bytes.data(), bytes.size(), &back, &used));
    EXPECT_EQ(used, bytes.size());
    // The round trip must be byte-exact, so key order and integer widths have to survive decoding.
    EXPECT_EQ(Encode(back), bytes);
    ASSERT_NE(back.Find(Value::Int(3)), nullptr);
    EXPECT_EQ(back.Find(Value::Int(3))->bytes.size(), 16u);
    EXPECT_EQ(back.Find(Value::Int(2)), nullptr);
}

TEST(KeysimCbor, RefusesBrokenInput) {
    const std::vector<std::vector<uint8_t>> bad = {
        {},
        {0x18},                                                  // missing argument byte
        {0x44, 1, 2},                                            // byte string runs past the end
        {0x9F, 0x01, 0xFF},                                      // indefinite array
        {0xA1, 0x01},                                            // map without value
        {0xC1, 0x00},                                            // tag
        {0x9B, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},  // absurd count
    };
    for (const auto& b : bad) {
        Value v;
        EXPECT_FALSE(Decode(b.data(), b.size(), &v, nullptr)) << Hex(b);
    }
    // Forty nested one-element arrays (0x81) around a final 0 are well-formed CBOR. Their refusal
    // can only come from a limit on nesting depth below 40.
    std::vector<uint8_t> deep(40, 0x81);
    deep.push_back(0x00);
    Value v;
    EXPECT_FALSE(Decode(deep.data(), deep.size(), &v, nullptr));
}

}  // namespace
