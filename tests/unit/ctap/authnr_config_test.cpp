// authenticatorConfig requests and the configuration item 07 answer, with
// every HMAC, digest and cipher taken from OpenSSL.
#include <gtest/gtest.h>

#include "RefPinKey.h"
#include "device/DevTypes.h"
#include "device/ctap/AuthnrConfig.h"

namespace {

// Copies a SecureBytes request into a plain vector so it can be compared with the expected bytes.
Bytes ToBytes(const SecureBytes& b) {
    return Bytes(b.data(), b.data() + b.size());
}

Bytes ConfigAuth(const Bytes& token, const Bytes& afterFf) {
    // The expected auth: HMAC-SHA-256 keyed with the token over 32 0xFF bytes and the command
    // bytes, cut to its first 16 bytes.
    return Slice(RefHmacSha256(token, Concat({Bytes(32, 0xFF), afterFf})), 0, 16);
}

TEST(AuthnrConfig, SetMinPinLengthIsACborIntegerUnderItsAuth) {
    const Bytes token(16, 0x3C);
    struct Case {
        uint32_t minLen;
        Bytes value;  // m as CBOR
    } const cases[] = {{6, {0x06}}, {23, {0x17}}, {24, {0x18, 0x18}}, {63, {0x18, 0x3F}}};
    for (const Case& c : cases) {
        SecureBytes request;
        ASSERT_EQ(BuildSetMinPinLength(c.minLen, token.data(), 16, &request), 0u);
        const Bytes params = Concat({{0xA1, 0x01}, c.value});
        // With a token the map has four entries: subcommand, params, protocol 1 and a 16-byte auth
        // computed over 0D, the subcommand and the params.
        EXPECT_EQ(ToBytes(request), Concat({{0x0D, 0xA4, 0x01, 0x03, 0x02},
                                            params,
                                            {0x03, 0x01, 0x04, 0x50},
                                            ConfigAuth(token, Concat({{0x0D, 0x03}, params}))}))
            << c.minLen;
        // Without a token the protocol and auth entries are dropped, so the map header counts two
        // entries instead of four.
        ASSERT_EQ(BuildSetMinPinLength(c.minLen, nullptr, 0, &request), 0u);
        EXPECT_EQ(ToBytes(request), Concat({{0x0D, 0xA2, 0x01, 0x03, 0x02}, params}));
    }
    SecureBytes request;
    // 64 is refused as a minimum length, and so is a token length given with a null token.
    EXPECT_EQ(BuildSetMinPinLength(64, nullptr, 0, &request), DEV_ERR_BAD_PARAM);
    EXPECT_EQ(BuildSetMinPinLength(6, nullptr, 16, &request), DEV_ERR_BAD_PARAM);
}

TEST(AuthnrConfig, ToggleAlwaysUvWithAndWithoutToken) {
    const Bytes token(32, 0x77);
    SecureBytes request;
    ASSERT_EQ(BuildToggleAlwaysUv(nullptr, 0, &request), 0u);
    EXPECT_EQ(ToBytes(request), Bytes({0x0D, 0xA1, 0x01, 0x02}));
    ASSERT_EQ(BuildToggleAlwaysUv(token.data(), 32, &request), 0u);
    EXPECT_EQ(ToBytes(request), Concat({{0x0D, 0xA3, 0x01, 0x02, 0x03, 0x01, 0x04, 0x50},
                                        ConfigAuth(token, {0x0D, 0x02})}));
    // A nonzero token length with a null token is refused.
    EXPECT_EQ(BuildToggleAlwaysUv(nullptr, 32, &request), DEV_ERR_BAD_PARAM);
}

TEST(AuthnrConfig, ItemSevenAnswersTheChallengeUnderTheDataDigest) {
    const Bytes data = {'s', 'e', 'c', 'r', 'e', 't'};
    Bytes challenge(16);
    // The challenge bytes 0, 7, 14 up to 105 are all distinct, so any reordering would show.
    for (size_t i = 0; i < 16; ++i) challenge[i] = static_cast<uint8_t>(i * 7);
    uint8_t response[16];
    ASSERT_EQ(ItemSevenResponse(data.data(), 6, challenge.data(), response), 0u);
    const Bytes half = Slice(RefSha256(data), 0, 16);
    // The key is the first 16 bytes of SHA-256 of the data, repeated to fill AES-256's 32 bytes.
    // The challenge is one block, so zero-IV CBC encrypts it as a single block.
    EXPECT_EQ(Bytes(response, response + 16), RefAes256Cbc(true, Concat({half, half}), challenge));
    uint8_t apdu[22];
    BuildItemSeven(response, 5, apdu);
    // The APDU is 22 bytes: a 5-byte header, the 16-byte response and one trailing byte.
    EXPECT_EQ(Bytes(apdu, apdu + 22),
              Concat({{0x80, 0xC5, 0x02, 0x07, 0x11}, Bytes(response, response + 16), {0x01}}));
}

}  // namespace
