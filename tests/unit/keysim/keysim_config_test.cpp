// The simulated key's authenticatorConfig and the maker's configuration
// items.
#include <gtest/gtest.h>

#include "Apdu.h"
#include "DevInfoApdus.h"
#include "DevInfoModel.h"
#include "KeyModel.h"
#include "KeysimHost.h"

namespace {

using namespace keysim;
using namespace keysim::test;

// 0D and the CBOR of a request as the program builds it: setMinPINLength
// with m in one byte (or 18 m from 24 up), the token's param over
// 32 x FF, 0D, 03 and the parameters.
Bytes MinPinRequest(Host& host, uint8_t m, bool withToken) {
    // params is map {1: m}. CBOR keeps 0 to 23 in the initial byte, so m = 24 becomes A1 01 18 18.
    Bytes params = {0xA1, 0x01};
    if (m >= 24) params.push_back(0x18);
    params.push_back(m);
    Bytes request;
    request.reserve(64);  // grown in place: no false bounds warning from g++ 12
    // Key 1 holds subcommand 3 and key 2 opens the parameters, so params must follow immediately.
    request.insert(request.end(),
                   {0x0D, static_cast<uint8_t>(withToken ? 0xA4 : 0xA2), 0x01, 0x03, 0x02});
    request.insert(request.end(), params.begin(), params.end());
    if (withToken) {
        Bytes message(32, 0xFF);
        message.insert(message.end(), {0x0D, 0x03});
        message.insert(message.end(), params.begin(), params.end());
        // host.token() is the token from the latest Host::Token, so one with the right permission
        // must be fetched before this request is built.
        Bytes auth = host.Authenticate(host.token(), message);
        // Key 3 is protocol 1, and key 4 is a 16-byte string (50) holding the auth.
        request.insert(request.end(), {0x03, 0x01, 0x04, 0x50});
        request.insert(request.end(), auth.begin(), auth.end());
    }
    return request;
}

uint8_t Send(Host& host, const Bytes& request) {
    // request[0] is the command byte and the rest is its CBOR body. Only the status is returned.
    return host.Raw(request[0], Bytes(request.begin() + 1, request.end())).status;
}

Bytes ToggleRequest(Host& host, bool withToken) {
    // Map {1: 2}: subcommand 2 with no token fields.
    if (!withToken) return {0x0D, 0xA1, 0x01, 0x02};
    Bytes message(32, 0xFF);
    message.insert(message.end(), {0x0D, 0x02});
    Bytes auth = host.Authenticate(host.token(), message);
    // A three-entry map: subcommand 2, protocol 1, and the 16-byte auth over 32 FF, 0D, 02.
    Bytes request = {0x0D, 0xA3, 0x01, 0x02, 0x03, 0x01, 0x04, 0x50};
    request.insert(request.end(), auth.begin(), auth.end());
    return request;
}

TEST(KeysimConfig, ToggleAlwaysUv) {
    Host absent;
    // The default Host refuses the toggle as an unknown subcommand. A Host whose alwaysUv is set
    // to 0 accepts it.
    EXPECT_EQ(Send(absent, ToggleRequest(absent, false)), CTAP2_ERR_INVALID_SUBCOMMAND);
    Host host;
    host.state.fido.alwaysUv = 0;
    EXPECT_EQ(Send(host, ToggleRequest(host, false)), CTAP2_OK);  // no PIN: no token needed
    EXPECT_EQ(host.state.fido.alwaysUv, 1);
    ASSERT_EQ(host.SetPin("1234"), CTAP2_OK);
    // Once a PIN is set, the toggle needs a token.
    EXPECT_EQ(Send(host, ToggleRequest(host, false)), CTAP2_ERR_PUAT_REQUIRED);
    ASSERT_EQ(host.Token("1234", PERMISSION_CM), CTAP2_OK);
    EXPECT_EQ(Send(host, ToggleRequest(host, true)), CTAP2_ERR_PIN_AUTH_INVALID);  // no acfg
    ASSERT_EQ(host.Token("1234", PERMISSION_ACFG), CTAP2_OK);
    EXPECT_EQ(Send(host, ToggleRequest(host, true)), CTAP2_OK);
    EXPECT_EQ(host.state.fido.alwaysUv, 0);
    // One bit flipped in the auth makes it fail, and alwaysUv stays as it was.
    Bytes forged = ToggleRequest(host, true);
    forged.back() ^= 1;
    EXPECT_EQ(Send(host, forged), CTAP2_ERR_PIN_AUTH_INVALID);
    EXPECT_EQ(host.state.fido.alwaysUv, 0);
}

TEST(KeysimConfig, SetMinPinLengthGrowsAndForcesAChange) {
    Host host;
    ASSERT_EQ(host.SetPin("12345"), CTAP2_OK);
    ASSERT_EQ(host.Token("12345", PERMISSION_ACFG), CTAP2_OK);
    // With a PIN set, setMinPINLength also needs a token.
    EXPECT_EQ(Send(host, MinPinRequest(host, 6, false)), CTAP2_ERR_PUAT_REQUIRED);
    EXPECT_EQ(Send(host, MinPinRequest(host, 6, true)), CTAP2_OK);
    EXPECT_EQ(host.state.fido.minPinLength, 6u);
    // The PIN is now too short: it must be changed before a token is given.
    EXPECT_TRUE(host.state.fido.forcePinChange);
    EXPECT_EQ(host.Token("12345"), CTAP2_ERR_PIN_POLICY_VIOLATION);
    EXPECT_EQ(host.ChangePin("12345", "54321"), CTAP2_ERR_PIN_POLICY_VIOLATION);  // still 5
    EXPECT_EQ(host.ChangePin("12345", "654321"), CTAP2_OK);
    EXPECT_FALSE(host.state.fido.forcePinChange);
    ASSERT_EQ(host.Token("654321", PERMISSION_ACFG), CTAP2_OK);
    // The minimum only grows: 5 is below the current 6 and is refused.
    EXPECT_EQ(Send(host, MinPinRequest(host, 5, true)), CTAP2_ERR_PIN_POLICY_VIOLATION);
    EXPECT_EQ(Send(host, MinPinRequest(host, 24, true)), CTAP2_OK);  // 18 18
    EXPECT_EQ(host.state.fido.minPinLength, 24u);
    // 64 is refused and the earlier minimum of 24 remains.
    EXPECT_EQ(Send(host, MinPinRequest(host, 64, true)), CTAP2_ERR_PIN_POLICY_VIOLATION);
    EXPECT_EQ(host.state.fido.minPinLength, 24u);
}

TEST(KeysimConfig, ForceChangeAndRpIds) {
    Host host;
    // Subcommand 3 takes its parameters at key 2. Here parameter 3 asks for a forced PIN change,
    // which needs a PIN first.
    const Value force = Map({{Int(1), Int(3)}, {Int(2), Map({{Int(3), Value::Bool(true)}})}});
    EXPECT_EQ(host.Call(CTAP2_CONFIG, force).status, CTAP2_ERR_PIN_NOT_SET);
    const Value rpIds = Map(
        {{Int(1), Int(3)}, {Int(2), Map({{Int(2), Value::Array({Value::Text("a.example")})}})}});
    // A one-entry RP ID list is refused with the invalid-length status on this model.
    EXPECT_EQ(host.Call(CTAP2_CONFIG, rpIds).status, CTAP1_ERR_INVALID_LENGTH);
    // Subcommand 1 is refused as unknown.
    EXPECT_EQ(host.Call(CTAP2_CONFIG, Map({{Int(1), Int(1)}})).status,
              CTAP2_ERR_INVALID_SUBCOMMAND);
    Host old("fido20");
    // On the fido20 model the whole config command is unknown.
    EXPECT_EQ(old.Call(CTAP2_CONFIG, Map({{Int(1), Int(3)}})).status, CTAP1_ERR_INVALID_COMMAND);
}

class VendorItems : public ::testing::Test {
  protected:
    // As in the pass-through fixture, host is declared before apdus, so host.auth exists when
    // apdus is built.
    VendorItems() : apdus(host.auth) {}
    Bytes Send(const Bytes& apdu) {
        return apdus.Handle(host.state, apdu.data(), apdu.size()).reply;
    }
    Host host;
    ApduDispatcher apdus;
};

TEST_F(VendorItems, OneByteItemsAndTheComplexPin) {
    // Each APDU is 80 C5 02 with the item number as P2. Lc 00 reads the item's one byte before 90
    // 00, and Lc 01 writes one byte. Writing two bytes to item 09 gets the ISO 7816 wrong-length
    // status 67 00.
    struct {
        Bytes apdu;
        Bytes reply;
    } cases[] = {
        {{0x80, 0xC5, 0x02, 0x0A, 0x00}, {0x00, 0x90, 0x00}},  // complex PIN off
        {{0x80, 0xC5, 0x02, 0x0A, 0x01, 0x01}, {0x00, 0x90, 0x00}},
        {{0x80, 0xC5, 0x02, 0x0A, 0x00}, {0x01, 0x90, 0x00}},  // now on
        {{0x80, 0xC5, 0x02, 0x0A, 0x01, 0x02}, {0x6A, 0x80}},
        {{0x80, 0xC5, 0x02, 0x06, 0x01, 0x01}, {0x00, 0x90, 0x00}},
        {{0x80, 0xC5, 0x02, 0x02, 0x01, 0x01}, {0x00, 0x90, 0x00}},
        {{0x80, 0xC5, 0x02, 0x04, 0x01, 0x07}, {0x00, 0x90, 0x00}},
        {{0x80, 0xC5, 0x02, 0x09, 0x01, 0x05}, {0x00, 0x90, 0x00}},
        {{0x80, 0xC5, 0x02, 0x09, 0x02, 0x05, 0x05}, {0x67, 0x00}},
        {{0x80, 0xC5, 0x02, 0x05, 0x01, 0x01}, {0x6A, 0x86}},  // no such item
    };
    // The failing case is named by its P2, printed in hex.
    for (const auto& c : cases) EXPECT_EQ(Send(c.apdu), c.reply) << std::hex << +c.apdu[3];
    const VendorState& v = host.state.vendor;
    EXPECT_TRUE(v.complexPin);
    EXPECT_TRUE(host.state.interfaces.keypad);
    EXPECT_EQ(VendorInfoBytes(host.state)[9] & 0x08, 0x08);  // the keypad shows in the information
    EXPECT_FALSE(host.state.interfaces.autoEnter);           // item 02 is stored inverted
    EXPECT_EQ(v.item04, 7);
    EXPECT_EQ(v.item09, 5);
    // With vendorConfig off, the same write gets 6D 00, the instruction-not-supported status.
    host.state.model.info.vendorConfig = false;  // a plain FIDO card
    EXPECT_EQ(Send({0x80, 0xC5, 0x02, 0x09, 0x01, 0x05}), (Bytes{0x6D, 0x00}));
}

// A key made with a complex-PIN status reads it back whole; a write still
// switches the rules off or on.
TEST(KeysimConfig, TheComplexPinStatusAKeyIsMadeWith) {
    KeyModel model;
    ASSERT_TRUE(ModelByName("fido21", &model));
    // complexPin takes a number that fits a byte: 8 passes, while 256 and "on" fail.
    ASSERT_TRUE(ApplyModelSetting(&model, "complexPin", "8"));
    EXPECT_FALSE(ApplyModelSetting(&model, "complexPin", "256"));
    EXPECT_FALSE(ApplyModelSetting(&model, "complexPin", "on"));
    Host host;
    host.state.Load(model);
    ApduDispatcher apdus(host.auth);
    auto send = [&](const Bytes& apdu) {
        return apdus.Handle(host.state, apdu.data(), apdu.size()).reply;
    };
    // After Load, the item reads back as 08. Writing 0 then turns it off, and the read gives 00.
    EXPECT_EQ(send({0x80, 0xC5, 0x02, 0x0A, 0x00}), (Bytes{0x08, 0x90, 0x00}));
    EXPECT_EQ(send({0x80, 0xC5, 0x02, 0x0A, 0x01, 0x00}), (Bytes{0x00, 0x90, 0x00}));
    EXPECT_EQ(send({0x80, 0xC5, 0x02, 0x0A, 0x00}), (Bytes{0x00, 0x90, 0x00}));
}

TEST_F(VendorItems, MinPinLengthThroughTheComplexPinItem) {
    // Lc 08 carries the 8-byte request without a token: 0D A2 01 03 02 A1 01 06.
    Bytes apdu = {0x80, 0xC5, 0x02, 0x0A, 0x08};
    Bytes request = MinPinRequest(host, 6, false);
    apdu.insert(apdu.end(), request.begin(), request.end());
    EXPECT_EQ(Send(apdu), (Bytes{0x00, 0x90, 0x00}));
    EXPECT_EQ(host.state.fido.minPinLength, 6u);
    ASSERT_EQ(host.SetPin("123456"), CTAP2_OK);
    // request[7] is m, so this now asks for 8. With a PIN set it lacks a token, and the item
    // returns the CTAP status as its data byte before 90 00.
    request[7] = 8;
    apdu.resize(5);
    apdu.insert(apdu.end(), request.begin(), request.end());
    EXPECT_EQ(Send(apdu), (Bytes{CTAP2_ERR_PUAT_REQUIRED, 0x90, 0x00}));
    ASSERT_EQ(host.Token("123456", PERMISSION_ACFG), CTAP2_OK);
    request = MinPinRequest(host, 8, true);
    // 0x1C = 28 bytes: the 8 above plus 03 01, 04 50 and 16 auth bytes.
    apdu = {0x80, 0xC5, 0x02, 0x0A, 0x1C};
    apdu.insert(apdu.end(), request.begin(), request.end());
    EXPECT_EQ(Send(apdu), (Bytes{0x00, 0x90, 0x00}));
    EXPECT_EQ(host.state.fido.minPinLength, 8u);
    // Only setMinPINLength rides in the item.
    EXPECT_EQ(Send({0x80, 0xC5, 0x02, 0x0A, 0x04, 0x0D, 0xA1, 0x01, 0x02}),
              (Bytes{CTAP2_ERR_INVALID_SUBCOMMAND, 0x90, 0x00}));
}

TEST_F(VendorItems, Item07WantsTheChallengeEncryptedUnderTheSecret) {
    host.state.model.item07Secret = "item seven";
    // The test derives the key from the first 16 bytes of SHA-256 of the secret, repeated to 32,
    // for AES-256-CBC with a zero IV. Only the first 16 challenge bytes are encrypted.
    auto encrypt = [](const std::string& secret, const Bytes& challenge) {
        Bytes key = crypto::Sha256(Bytes(secret.begin(), secret.end()));
        key.resize(16);
        key.insert(key.end(), key.begin(), key.end());
        const uint8_t iv[16] = {};
        Bytes out;
        crypto::Aes256Cbc(true, key.data(), iv, Bytes(challenge.begin(), challenge.begin() + 16),
                          &out);
        return out;
    };
    auto write = [&](const Bytes& encrypted, uint8_t value) {
        Bytes apdu = {0x80, 0xC5, 0x02, 0x07, 0x11};
        apdu.insert(apdu.end(), encrypted.begin(), encrypted.end());
        apdu.push_back(value);
        return Send(apdu);
    };
    // A write before any GET CHALLENGE (00 84) is refused with 69 85.
    EXPECT_EQ(write(Bytes(16, 0), 1), (Bytes{0x69, 0x85}));  // no challenge asked
    for (uint8_t le : {0x10, 0x20}) {  // the 32-byte challenge counts by its first 16
        // GET CHALLENGE returns Le bytes followed by 90 00, for Le of either 0x10 or 0x20.
        Bytes challenge = Send({0x00, 0x84, 0x00, 0x00, le});
        ASSERT_EQ(challenge.size(), le + 2u);
        EXPECT_EQ(write(encrypt("item seven", challenge), 1), (Bytes{0x00, 0x90, 0x00}));
        EXPECT_EQ(host.state.vendor.item07, 1);
        EXPECT_EQ(write(encrypt("item seven", challenge), 0), (Bytes{0x69, 0x85}));  // used up
    }
    Bytes challenge = Send({0x00, 0x84, 0x00, 0x00, 0x10});
    // A write encrypted under a different secret gets 69 82, and item07 keeps its value.
    EXPECT_EQ(write(encrypt("another", challenge), 0), (Bytes{0x69, 0x82}));
    EXPECT_EQ(host.state.vendor.item07, 1);
}

}  // namespace
