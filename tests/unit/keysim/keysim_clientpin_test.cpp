// The simulated key's authenticatorClientPIN: its rules, its counters and
// the exact bytes a host sends it through the pass-through APDU.
#include <gtest/gtest.h>

#include "Apdu.h"
#include "KeysimHost.h"

namespace {

using namespace keysim;
using namespace keysim::test;

TEST(KeysimClientPin, SetChangeAndTokenOnBothProtocols) {
    // Each protocol gets a fresh Host on the fido21 model, so nothing from the first pass carries
    // into the second.
    for (int protocol : {1, 2}) {
        Host host("fido21", protocol);
        // Asking for a token before any PIN exists is refused outright.
        EXPECT_EQ(host.Token("1234"), CTAP2_ERR_PIN_NOT_SET);
        ASSERT_EQ(host.SetPin("1234"), CTAP2_OK);
        EXPECT_TRUE(host.state.fido.pinSet);
        // A second setPIN is refused with the pin-auth status. The token request that follows
        // shows the first PIN still works.
        EXPECT_EQ(host.SetPin("5678"), CTAP2_ERR_PIN_AUTH_INVALID);  // already set
        ASSERT_EQ(host.Token("1234"), CTAP2_OK);
        // The token the host decrypted is the key's, with the default
        // permissions of the old command.
        EXPECT_EQ(host.token(), host.state.fido.protocols[protocol - 1].token);
        EXPECT_EQ(host.state.fido.permissions, PERMISSION_MC | PERMISSION_GA);
        ASSERT_EQ(host.ChangePin("1234", "98765"), CTAP2_OK);
        // pinCodePoints counts the new PIN's code points: the five ASCII digits of "98765" give 5.
        EXPECT_EQ(host.state.fido.pinCodePoints, 5u);
        EXPECT_EQ(host.Token("1234"), CTAP2_ERR_PIN_INVALID);
        // A permissions token replaces the stored permissions and RP ID rather than adding to
        // them: the earlier MC|GA is gone afterwards.
        ASSERT_EQ(host.Token("98765", PERMISSION_CM | PERMISSION_ACFG, "example.com"), CTAP2_OK);
        EXPECT_EQ(host.state.fido.permissions, PERMISSION_CM | PERMISSION_ACFG);
        EXPECT_EQ(host.state.fido.permissionsRpId, "example.com");
        // The decrypted token is 32 bytes under both protocols on this model.
        EXPECT_EQ(host.token().size(), 32u);
    }
}

TEST(KeysimClientPin, RequestsTheKeyRefuses) {
    // Each body is raw CBOR after the clientPIN command byte. For example, A2 01 01 02 08 reads as
    // map {1: 1, 2: 8}: protocol 1 with subcommand 8. The model decides which protocols and
    // subcommands exist.
    struct Case {
        const char* what;
        const char* model;
        Bytes cbor;  // behind the command byte
        uint8_t status;
    };
    // Trailing bytes and a repeated key count as invalid CBOR. A well-formed array, or a
    // subcommand sent as text, is a type error instead.
    const Case cases[] = {
        {"no subcommand", "fido21", {0xA1, 0x01, 0x01}, CTAP2_ERR_MISSING_PARAMETER},
        {"unknown subcommand",
         "fido21",
         {0xA2, 0x01, 0x01, 0x02, 0x08},
         CTAP2_ERR_INVALID_SUBCOMMAND},
        {"protocol three", "fido21", {0xA2, 0x01, 0x03, 0x02, 0x02}, CTAP1_ERR_INVALID_PARAMETER},
        {"protocol two on a 2.0 key",
         "fido20",
         {0xA2, 0x01, 0x02, 0x02, 0x02},
         CTAP1_ERR_INVALID_PARAMETER},
        {"no protocol", "fido21", {0xA1, 0x02, 0x02}, CTAP2_ERR_MISSING_PARAMETER},
        {"permissions on a 2.0 key",
         "fido20",
         {0xA2, 0x01, 0x01, 0x02, 0x09},
         CTAP2_ERR_INVALID_SUBCOMMAND},
        {"UV token without a sensor",
         "fido21",
         {0xA2, 0x01, 0x01, 0x02, 0x06},
         CTAP2_ERR_INVALID_SUBCOMMAND},
        {"not CBOR", "fido21", {0xA2, 0x01}, CTAP2_ERR_INVALID_CBOR},
        {"trailing bytes", "fido21", {0xA2, 0x01, 0x01, 0x02, 0x02, 0x00}, CTAP2_ERR_INVALID_CBOR},
        {"a key twice", "fido21", {0xA2, 0x02, 0x02, 0x02, 0x02}, CTAP2_ERR_INVALID_CBOR},
        {"not a map", "fido21", {0x82, 0x01, 0x02}, CTAP2_ERR_CBOR_UNEXPECTED_TYPE},
        {"subcommand as text", "fido21", {0xA1, 0x02, 0x61, 0x32}, CTAP2_ERR_CBOR_UNEXPECTED_TYPE},
        {"setPIN without its parameters",
         "fido21",
         {0xA2, 0x01, 0x01, 0x02, 0x03},
         CTAP2_ERR_MISSING_PARAMETER},
    };
    for (const Case& c : cases) {
        Host host(c.model);
        // A fresh Host per case keeps counters and key-agreement state from one refused request
        // out of the next.
        EXPECT_EQ(host.Raw(CTAP2_CLIENT_PIN, c.cbor).status, c.status) << c.what;
    }
}

TEST(KeysimClientPin, NewPinsFollowThePolicy) {
    struct {
        std::string pin;
        uint32_t minPin;
        uint8_t status;
    } cases[] = {
        {"123", 4, CTAP2_ERR_PIN_POLICY_VIOLATION},
        {"1234", 4, CTAP2_OK},
        {"12345", 6, CTAP2_ERR_PIN_POLICY_VIOLATION},
        {"\xC3\xA9\xC3\xA9\xC3\xA9", 4, CTAP2_ERR_PIN_POLICY_VIOLATION},  // 6 bytes, 3 code points
        {std::string(63, '7'), 4, CTAP2_OK},
    };
    // The "é" case fails because the minimum is checked on code points, not bytes.
    for (const auto& c : cases) {
        Host host;
        // minPinLength is written straight into state without authenticatorConfig, so only the
        // new-PIN check is exercised.
        host.state.fido.minPinLength = c.minPin;
        EXPECT_EQ(host.SetPin(c.pin), c.status) << c.pin;
    }
    // 64 bytes of PIN leave no terminator; 48 bytes of newPinEnc are no PIN.
    Host host;
    // Agree runs first so that Encrypt, Secret, PlatformKey and Authenticate below all use one
    // shared secret.
    ASSERT_TRUE(host.Agree());
    for (const Bytes& padded : {Bytes(64, '7'), Bytes(48, 0x31)}) {
        Bytes newPinEnc = host.Encrypt(padded);
        // Subcommand 3 is setPIN, as the last refused-request case also shows. Key 4 authenticates
        // newPinEnc and key 5 carries it.
        Reply r =
            host.Call(CTAP2_CLIENT_PIN,
                      Map({{Int(1), Int(1)},
                           {Int(2), Int(3)},
                           {Int(3), host.PlatformKey()},
                           {Int(4), Value::Bytes(host.Authenticate(host.Secret(), newPinEnc))},
                           {Int(5), Value::Bytes(newPinEnc)}}));
        // The 64 nonzero bytes are a PIN with no end and break the policy. The 48-byte block has
        // the wrong length and is a parameter error.
        EXPECT_EQ(r.status, padded.size() == 64 ? CTAP2_ERR_PIN_POLICY_VIOLATION
                                                : CTAP1_ERR_INVALID_PARAMETER);
    }
    // Neither refused request leaves a PIN set.
    EXPECT_FALSE(host.state.fido.pinSet);
}

TEST(KeysimClientPin, WrongPinsBlockForThePowerCycleThenForGood) {
    Host host;
    ASSERT_EQ(host.SetPin("1234"), CTAP2_OK);
    ASSERT_TRUE(host.Agree());
    const Bytes before = host.PlatformKey().Find(Int(-2))->bytes;
    // This is the key's own protocol-1 agreement x, compared after the wrong PIN below.
    const auto keyOfKey = host.state.fido.protocols[0].keyAgreement.x;
    EXPECT_EQ(host.Token("0000"), CTAP2_ERR_PIN_INVALID);
    // A wrong PIN renews the key-agreement key.
    EXPECT_NE(host.state.fido.protocols[0].keyAgreement.x, keyOfKey);
    // A changePIN with the wrong current PIN counts as the second consecutive failure.
    EXPECT_EQ(host.ChangePin("0000", "5555"), CTAP2_ERR_PIN_INVALID);
    // The third wrong PIN still costs a retry, since 8 - 3 = 5. Its answer, and the answer to the
    // right PIN after it, is the power-cycle block.
    EXPECT_EQ(host.Token("0000"), CTAP2_ERR_PIN_AUTH_BLOCKED);
    EXPECT_EQ(host.Token("1234"), CTAP2_ERR_PIN_AUTH_BLOCKED);  // until the next power-up
    EXPECT_EQ(host.state.fido.pinRetries, 5);
    // getRetries (subcommand 1) reports the count at key 3 and, at key 4, whether a power cycle is
    // needed.
    Reply retries = host.Call(CTAP2_CLIENT_PIN, Map({{Int(1), Int(1)}, {Int(2), Int(1)}}));
    EXPECT_EQ(retries.body.Find(Int(3))->AsInt(), 5);
    EXPECT_TRUE(retries.body.Find(Int(4))->boolean);  // power cycle needed
    // PowerUp lifts the temporary block. The right PIN then restores the count to 8.
    PowerUp(host.state, Clock::now());
    EXPECT_EQ(host.Token("1234"), CTAP2_OK);
    EXPECT_EQ(host.state.fido.pinRetries, 8);
    // Eight wrong in all, power cycles between: blocked for good.
    const uint8_t expected[] = {0x31, 0x31, 0x34, 0x31, 0x31, 0x34, 0x31, 0x32};
    // Each wrong PIN costs one retry from 8. Every reply equal to CTAP2_ERR_PIN_AUTH_BLOCKED is
    // followed by a power-up so that counting can go on, and the eighth failure leaves 0.
    for (uint8_t status : expected) {
        EXPECT_EQ(host.Token("0000"), status);
        if (status == CTAP2_ERR_PIN_AUTH_BLOCKED) PowerUp(host.state, Clock::now());
    }
    // With no retries left, token and change are both refused as blocked even with the right PIN.
    EXPECT_EQ(host.Token("1234"), CTAP2_ERR_PIN_BLOCKED);
    EXPECT_EQ(host.ChangePin("1234", "5678"), CTAP2_ERR_PIN_BLOCKED);
    EXPECT_EQ(host.state.fido.pinRetries, 0);
    (void)before;
}

TEST(KeysimClientPin, PermissionsTheKeyCannotGrant) {
    Host host;
    ASSERT_EQ(host.SetPin("1234"), CTAP2_OK);
    // BE and LBW are permissions this model does not grant.
    EXPECT_EQ(host.Token("1234", PERMISSION_BE), CTAP2_ERR_UNAUTHORIZED_PERMISSION);
    EXPECT_EQ(host.Token("1234", PERMISSION_LBW), CTAP2_ERR_UNAUTHORIZED_PERMISSION);
    EXPECT_EQ(host.state.fido.pinRetries, 8);  // refused before the PIN was tried
    // The old command takes no permissions on a CTAP 2.1 key.
    ASSERT_TRUE(host.Agree());
    Reply r = host.Call(CTAP2_CLIENT_PIN,
                        Map({{Int(1), Int(1)},
                             {Int(2), Int(5)},
                             {Int(3), host.PlatformKey()},
                             {Int(6), Value::Bytes(host.Encrypt(Host::PinHash("1234")))},
                             {Int(9), Int(PERMISSION_CM)}}));
    EXPECT_EQ(r.status, CTAP1_ERR_INVALID_PARAMETER);
    // A point off the curve is no key.
    Value bad = host.PlatformKey();
    // Bit 0 of byte 31, the last byte of the 32-byte y at key -3, is flipped while x stays the
    // same.
    for (auto& e : bad.entries)
        if (e.first == Int(-3)) e.second.bytes[31] ^= 1;
    r = host.Call(CTAP2_CLIENT_PIN,
                  Map({{Int(1), Int(1)},
                       {Int(2), Int(5)},
                       {Int(3), bad},
                       {Int(6), Value::Bytes(host.Encrypt(Host::PinHash("1234")))}}));
    EXPECT_EQ(r.status, CTAP1_ERR_INVALID_PARAMETER);
}

TEST(KeysimClientPin, UvTokenWaitsForAKnownFinger) {
    Host host("fido21-bio");
    ASSERT_TRUE(host.Agree());
    const Value request = Map({{Int(1), Int(1)},
                               {Int(2), Int(6)},
                               {Int(3), host.PlatformKey()},
                               {Int(9), Int(PERMISSION_CM)}});
    // With no templates enrolled, the UV-token request (subcommand 6) is refused at once, with no
    // wait.
    EXPECT_EQ(host.Call(CTAP2_CLIENT_PIN, request).status, CTAP2_ERR_NOT_ALLOWED);  // none enrolled
    // One enrolled template is enough for the request to wait for a finger.
    host.state.fingerprints.templates.push_back({1, ""});
    // An unknown finger costs a retry; no finger ends in a time-out.
    auto now = Clock::now();
    // When Start cannot answer at once, it returns a wait. Begin opens it with a five-second
    // limit, Act feeds a simulated finger, and Reply gives the status byte followed by any CBOR.
    Outcome o = host.Start(CTAP2_CLIENT_PIN, request);
    ASSERT_TRUE(o.wait);
    o.wait->Begin(now, std::chrono::seconds(5));
    ASSERT_TRUE(o.wait->Act(UserAction::FingerBad, now));
    EXPECT_EQ(o.wait->Reply(), Bytes{CTAP2_ERR_UV_INVALID});
    // One bad finger costs one UV retry. The good finger later restores the full MAX_UV_RETRIES.
    EXPECT_EQ(host.state.fido.uvRetries, MAX_UV_RETRIES - 1);
    o = host.Start(CTAP2_CLIENT_PIN, request);
    o.wait->Begin(now, std::chrono::seconds(5));
    ASSERT_TRUE(o.wait->Act(UserAction::FingerNone, now));
    EXPECT_EQ(o.wait->Reply(), Bytes{CTAP2_ERR_USER_ACTION_TIMEOUT});
    o = host.Start(CTAP2_CLIENT_PIN, request);
    o.wait->Begin(now, std::chrono::seconds(5));
    ASSERT_TRUE(o.wait->Act(UserAction::FingerGood, now));
    Bytes reply = o.wait->Reply();
    ASSERT_EQ(reply[0], CTAP2_OK);
    EXPECT_EQ(host.state.fido.uvRetries, MAX_UV_RETRIES);
    Value body;
    // The reply starts with the status byte, so the CBOR body is decoded from offset 1.
    ASSERT_TRUE(cbor::Decode(reply.data() + 1, reply.size() - 1, &body, nullptr));
    Bytes token;
    // Key 2 holds the token encrypted under the protocol-1 secret from Agree. Decrypting it must
    // give the key's stored token.
    ASSERT_TRUE(FindPinProtocol(1)->decrypt(host.Secret(), body.Find(Int(2))->bytes, &token));
    EXPECT_EQ(token, host.state.fido.protocols[0].token);
    EXPECT_EQ(host.state.fido.permissions, PERMISSION_CM);
}

// clientPIN requests as the program sends them, byte for byte: key agreement
// through the pass-through APDU, keys out of canonical order, 16-byte
// strings with the one-byte length form. The key takes them as any CTAP2 key
// does.
class PassThroughClientPin : public ::testing::Test {
  protected:
    // host is declared before apdus, so host.auth already exists when the dispatcher is built.
    PassThroughClientPin() : apdus(host.auth) {}

    // 80 C5 03 00 Lc + request; the reply without its 90 00.
    Bytes PassThrough(const Bytes& request) {
        // Lc is a single byte, so each request must stay under 256 bytes. The longest one here is
        // 190.
        Bytes apdu = {0x80, 0xC5, 0x03, 0x00, static_cast<uint8_t>(request.size())};
        apdu.insert(apdu.end(), request.begin(), request.end());
        Outcome o = apdus.Handle(host.state, apdu.data(), apdu.size());
        // Every pass-through reply must end in 90 00. What is returned is the CTAP status byte
        // followed by the CBOR.
        EXPECT_EQ(Bytes(o.reply.end() - 2, o.reply.end()), (Bytes{0x90, 0x00}));
        return Bytes(o.reply.begin(), o.reply.end() - 2);
    }
    // Key agreement as the program does it; the platform key's COSE map in
    // canonical order (cose) and with its keys reordered (coseReordered).
    void Agree() {
        // 06, then map {1: 1, 2: 2}: clientPIN, protocol 1, subcommand 2.
        Bytes reply = PassThrough({0x06, 0xA2, 0x01, 0x01, 0x02, 0x02});
        // 81 = 14 head bytes including the status, 32 of x, the 3-byte head of y and 32 of y.
        ASSERT_EQ(reply.size(), 81u);
        // The head ends with key -2 and a 32-byte string header (21 58 20), so x fills offsets 14
        // to 45. y follows its own 22 58 20 head from offset 49.
        const Bytes head = {0x00, 0xA1, 0x01, 0xA5, 0x01, 0x02, 0x03,
                            0x38, 0x18, 0x20, 0x01, 0x21, 0x58, 0x20};
        ASSERT_EQ(Bytes(reply.begin(), reply.begin() + 14), head);
        ASSERT_EQ(Bytes(reply.begin() + 46, reply.begin() + 49), (Bytes{0x22, 0x58, 0x20}));
        const Bytes x(reply.begin() + 14, reply.begin() + 46), y(reply.begin() + 49, reply.end());
        crypto::P256Key platform;
        crypto::GenerateP256(&platform);
        Bytes z;
        // ECDH between a freshly generated platform key and the key's point. SHA-256 of the result
        // becomes the protocol-1 secret used by Enc and Auth.
        ASSERT_TRUE(crypto::EcdhP256(platform, x, y, &z));
        secret = crypto::Sha256(z);
        const Bytes px(platform.x.begin(), platform.x.end()),
            py(platform.y.begin(), platform.y.end());
        cose = {0x01, 0x02, 0x03, 0x38, 0x18, 0x20, 0x01, 0x21, 0x58, 0x20};
        cose.insert(cose.end(), px.begin(), px.end());
        cose.insert(cose.end(), {0x22, 0x58, 0x20});
        cose.insert(cose.end(), py.begin(), py.end());
        // These are the same five entries with x and y first and the header entries last. The map
        // is valid CBOR but not in canonical order.
        coseReordered = {0x21, 0x58, 0x20};
        coseReordered.insert(coseReordered.end(), px.begin(), px.end());
        coseReordered.insert(coseReordered.end(), {0x22, 0x58, 0x20});
        coseReordered.insert(coseReordered.end(), py.begin(), py.end());
        coseReordered.insert(coseReordered.end(), {0x20, 0x01, 0x01, 0x02, 0x03, 0x38, 0x18});
    }
    // Enc and Auth use the secret of the most recent Agree, so each request must be built after
    // its own Agree.
    Bytes Enc(const Bytes& plain) {
        Bytes out;
        FindPinProtocol(1)->encrypt(secret, plain, &out);
        return out;
    }
    // The request heads give this output 58 10, a 16-byte string. The size totals asserted in the
    // test depend on that length.
    Bytes Auth(const Bytes& message) { return FindPinProtocol(1)->authenticate(secret, message); }
    static void Put(Bytes* to, const Bytes& head, const Bytes& body) {
        to->insert(to->end(), head.begin(), head.end());
        to->insert(to->end(), body.begin(), body.end());
    }

    Host host;
    ApduDispatcher apdus;
    // secret, cose and coseReordered are overwritten by every Agree.
    Bytes secret, cose, coseReordered;
};

TEST_F(PassThroughClientPin, SetChangeTokenAndPermissionTokens) {
    ASSERT_NO_FATAL_FAILURE(Agree());
    Bytes newPinEnc = Enc(Host::PaddedPin("1234"));
    // A five-entry map: protocol 1, subcommand 3, then key 3, whose five-entry COSE map is put
    // right after.
    Bytes setPin = {0x06, 0xA5, 0x01, 0x01, 0x02, 0x03, 0x03, 0xA5};
    Put(&setPin, {}, cose);
    Put(&setPin, {0x04, 0x58, 0x10}, Auth(newPinEnc));
    Put(&setPin, {0x05, 0x58, 0x40}, newPinEnc);
    // 171 = 8 head bytes + 77 of COSE + 3 + 16 auth + 3 + 64 newPinEnc.
    ASSERT_EQ(setPin.size(), 171u);
    EXPECT_EQ(PassThrough(setPin), Bytes{CTAP2_OK});

    ASSERT_NO_FATAL_FAILURE(Agree());
    newPinEnc = Enc(Host::PaddedPin("87654321"));
    Bytes pinHashEnc = Enc(Host::PinHash("1234"));
    // changePIN authenticates newPinEnc followed by pinHashEnc, in that order.
    Bytes authed = newPinEnc;
    authed.insert(authed.end(), pinHashEnc.begin(), pinHashEnc.end());
    Bytes changePin = {0x06, 0xA6, 0x01, 0x01, 0x02, 0x04, 0x03, 0xA5};
    Put(&changePin, {}, cose);
    Put(&changePin, {0x05, 0x58, 0x40}, newPinEnc);  // 5 before 4: not canonical
    Put(&changePin, {0x04, 0x58, 0x10}, Auth(authed));
    Put(&changePin, {0x06, 0x58, 0x10}, pinHashEnc);
    // 190 = 8 + 77 + 67 for newPinEnc + 19 for the auth + 19 for pinHashEnc.
    ASSERT_EQ(changePin.size(), 190u);
    EXPECT_EQ(PassThrough(changePin), Bytes{CTAP2_OK});

    // There are three ways to ask for the token. The first is subcommand 5 with no permissions.
    // The second is subcommand 9 over the reordered COSE map, with pinHashEnc under the short 50
    // head and permission 4 in one byte. The third is subcommand 9 with permission 0x20 in the 18
    // 20 form.
    struct {
        const char* what;
        uint8_t sub;
        bool reordered;
        Bytes pinHashHead;
        Bytes permissions;
        uint8_t granted;
    } tokens[] = {
        {"getPinToken", 0x05, false, {0x06, 0x58, 0x10}, {}, PERMISSION_MC | PERMISSION_GA},
        {"internal form", 0x09, true, {0x06, 0x50}, {0x09, 0x04}, PERMISSION_CM},
        {"configuration token",
         0x09,
         false,
         {0x06, 0x58, 0x10},
         {0x09, 0x18, 0x20},
         PERMISSION_ACFG},
    };
    for (const auto& t : tokens) {
        ASSERT_NO_FATAL_FAILURE(Agree());
        // The map holds four entries without permissions and five with them.
        Bytes request = {0x06, static_cast<uint8_t>(t.permissions.empty() ? 0xA4 : 0xA5),
                         0x01, 0x01,
                         0x02, t.sub,
                         0x03, 0xA5};
        Put(&request, {}, t.reordered ? coseReordered : cose);
        Put(&request, t.pinHashHead, Enc(Host::PinHash("87654321")));
        Put(&request, {}, t.permissions);
        Bytes reply = PassThrough(request);
        // 1 status byte + A1 02 58 20 + 32 bytes of encrypted token.
        ASSERT_EQ(reply.size(), 1u + 4 + 32) << t.what;
        EXPECT_EQ(Bytes(reply.begin(), reply.begin() + 5), (Bytes{0x00, 0xA1, 0x02, 0x58, 0x20}));
        Bytes token;
        ASSERT_TRUE(
            FindPinProtocol(1)->decrypt(secret, Bytes(reply.begin() + 5, reply.end()), &token));
        EXPECT_EQ(token, host.state.fido.protocols[0].token) << t.what;
        EXPECT_EQ(host.state.fido.permissions, t.granted) << t.what;
    }
}

TEST(KeysimClientPin, ATwoZeroKeyHandsOutSixteenByteTokens) {
    Host host("fido20");
    ASSERT_EQ(host.SetPin("1234"), CTAP2_OK);
    ASSERT_TRUE(host.Agree());
    // This is the same getPinToken request as on the 2.1 model, so token size and stored
    // permissions can be compared.
    Reply r = host.Call(CTAP2_CLIENT_PIN,
                        Map({{Int(1), Int(1)},
                             {Int(2), Int(5)},
                             {Int(3), host.PlatformKey()},
                             {Int(6), Value::Bytes(host.Encrypt(Host::PinHash("1234")))}}));
    ASSERT_EQ(r.status, CTAP2_OK);
    EXPECT_EQ(r.body.Find(Int(2))->bytes.size(), 16u);  // encoded 50 + 16 bytes
    EXPECT_EQ(host.state.fido.permissions, 0xFF);       // no permissions on CTAP 2.0
}

}  // namespace
