// The simulated key's makeCredential and credential management.
#include <gtest/gtest.h>

#include "Apdu.h"
#include "KeysimHost.h"

namespace {

using namespace keysim;
using namespace keysim::test;

// Each case builds a fresh Host of its model, optionally sets the PIN and takes a token with the
// listed permissions, then asks for a credential for example.com and alice. It checks the status,
// and checks that exactly one credential is stored only when the call succeeded with rk set.
TEST(KeysimMakeCredential, WhoMayMakeWhat) {
    struct Case {
        const char* what;
        const char* model;
        bool pin;
        bool rk;
        bool token;
        uint8_t permissions;  // of the token
        std::vector<std::pair<Value, Value>> extra;
        // Extra entries are keyed as in CTAP makeCredential: 2 rp, 4 pubKeyCredParams, 7 options,
        // 8 pinUvAuthParam, 9 pinUvAuthProtocol.
        uint8_t status;
    };
    // A pubKeyCredParams list that offers only COSE alg -8 (EdDSA), so a key that makes only ES256
    // (-7) has nothing it can use.
    const Value eddsaOnly = Value::Array(
        {Map({{Value::Text("alg"), Int(-8)}, {Value::Text("type"), Value::Text("public-key")}})});
    // The 2.0 and 2.1 pairs differ in one point: with a PIN set, a 2.1 key makes a non-resident
    // credential without a token, while a 2.0 key demands one. A 2.0-style token with no
    // permissions is still accepted.
    const Case cases[] = {
        {"no PIN, resident", "fido21", false, true, false, 0, {}, CTAP2_OK},
        {"PIN, resident, no token", "fido21", true, true, false, 0, {}, CTAP2_ERR_PUAT_REQUIRED},
        {"PIN, not resident, no token (2.1)", "fido21", true, false, false, 0, {}, CTAP2_OK},
        {"PIN, not resident, no token (2.0)",
         "fido20",
         true,
         false,
         false,
         0,
         {},
         CTAP2_ERR_PUAT_REQUIRED},
        {"PIN and token", "fido21", true, true, true, PERMISSION_MC, {}, CTAP2_OK},
        {"PIN and a 2.0 token", "fido20", true, true, true, 0, {}, CTAP2_OK},
        {"token without mc",
         "fido21",
         true,
         true,
         true,
         PERMISSION_CM,
         {},
         CTAP2_ERR_PIN_AUTH_INVALID},
        {"no ES256",
         "fido21",
         false,
         true,
         false,
         0,
         {{Int(4), eddsaOnly}},
         CTAP2_ERR_UNSUPPORTED_ALGORITHM},
        {"up false",
         "fido21",
         false,
         true,
         false,
         0,
         {{Int(7), Map({{Value::Text("up"), Value::Bool(false)}})}},
         CTAP2_ERR_INVALID_OPTION},
        {"uv without a sensor",
         "fido21",
         false,
         true,
         false,
         0,
         {{Int(7), Map({{Value::Text("uv"), Value::Bool(true)}})}},
         CTAP2_ERR_INVALID_OPTION},
        {"no rp",
         "fido21",
         false,
         true,
         false,
         0,
         {{Int(2), Map({})}},
         CTAP2_ERR_MISSING_PARAMETER},
        {"rp as text",
         "fido21",
         false,
         true,
         false,
         0,
         {{Int(2), Value::Text("x")}},
         CTAP2_ERR_CBOR_UNEXPECTED_TYPE},
        {"empty pinUvAuthParam, PIN set",
         "fido21",
         true,
         true,
         false,
         0,
         {{Int(8), Value::Bytes({})}, {Int(9), Int(1)}},
         CTAP2_ERR_PIN_INVALID},
        {"empty pinUvAuthParam, no PIN",
         "fido21",
         false,
         true,
         false,
         0,
         {{Int(8), Value::Bytes({})}, {Int(9), Int(1)}},
         CTAP2_ERR_PIN_NOT_SET},
    };
    // A new Host per case keeps the PIN, token and stored credentials of one case from reaching
    // the next.
    for (const Case& c : cases) {
        Host host(c.model);
        if (c.pin) {
            ASSERT_EQ(host.SetPin("1234"), CTAP2_OK) << c.what;
        }
        if (c.token) {
            ASSERT_EQ(host.Token("1234", c.permissions), CTAP2_OK) << c.what;
        }
        Reply r = host.MakeCredential("example.com", "alice", c.rk, c.token, c.extra);
        EXPECT_EQ(r.status, c.status) << c.what;
        // A non-resident credential is never stored, so a successful call with rk false still
        // leaves 0.
        EXPECT_EQ(host.state.fido.credentials.size(), c.status == CTAP2_OK && c.rk ? 1u : 0u)
            << c.what;
    }
}

TEST(KeysimMakeCredential, AlwaysUvTokenScopeExcludeAndCapacity) {
    Host host;
    // With alwaysUv on, even a non-resident credential needs verification: with no PIN it fails as
    // PIN_NOT_SET, and with a PIN but no token it fails as PUAT_REQUIRED.
    host.state.fido.alwaysUv = 1;
    EXPECT_EQ(host.MakeCredential("a.example", "u", false, false).status, CTAP2_ERR_PIN_NOT_SET);
    ASSERT_EQ(host.SetPin("1234"), CTAP2_OK);
    EXPECT_EQ(host.MakeCredential("a.example", "u", false, false).status, CTAP2_ERR_PUAT_REQUIRED);
    // A token bound to one RP serves that RP only.
    ASSERT_EQ(host.Token("1234", PERMISSION_MC, "a.example"), CTAP2_OK);
    // The token was bound to a.example, so b.example is refused as PIN_AUTH_INVALID, not as a
    // missing token.
    EXPECT_EQ(host.MakeCredential("b.example", "u", true, true).status, CTAP2_ERR_PIN_AUTH_INVALID);
    Reply made = host.MakeCredential("a.example", "u", true, true);
    ASSERT_EQ(made.status, CTAP2_OK);
    // The same user again replaces; an excluded credential is refused.
    const Bytes id = host.state.fido.credentials.at(0).id;
    EXPECT_EQ(host.MakeCredential("a.example", "u", true, true).status, CTAP2_OK);
    EXPECT_EQ(host.state.fido.credentials.size(), 1u);
    const Bytes newId = host.state.fido.credentials.at(0).id;
    EXPECT_NE(newId, id);
    Value exclude = Value::Array({Map({{Value::Text("id"), Value::Bytes(newId)},
                                       {Value::Text("type"), Value::Text("public-key")}})});
    // Key 5 is the excludeList; naming the stored id refuses the call even for a different user.
    EXPECT_EQ(host.MakeCredential("a.example", "v", true, true, {{Int(5), exclude}}).status,
              CTAP2_ERR_CREDENTIAL_EXCLUDED);
    // With one slot already used, a new user finds the store full, but the same user replaces in
    // place and needs no free slot.
    host.state.model.capacity = 1;
    EXPECT_EQ(host.MakeCredential("a.example", "w", true, true).status, CTAP2_ERR_KEY_STORE_FULL);
    EXPECT_EQ(host.MakeCredential("a.example", "u", true, true).status, CTAP2_OK);  // replaces
}

TEST(KeysimMakeCredential, AttestationAndCredProtect) {
    Host host("fido21", 2);
    ASSERT_EQ(host.SetPin("1234"), CTAP2_OK);
    ASSERT_EQ(host.Token("1234", PERMISSION_MC), CTAP2_OK);
    Reply r = host.MakeCredential("example.com", "alice", true, true,
                                  {{Int(6), Map({{Value::Text("credProtect"), Int(2)}})}});
    ASSERT_EQ(r.status, CTAP2_OK);
    EXPECT_EQ(r.body.Find(Int(1))->text, "packed");
    const Bytes& authData = r.body.Find(Int(2))->bytes;
    const Credential& c = host.state.fido.credentials.at(0);
    ASSERT_GT(authData.size(), 55u + c.id.size());
    EXPECT_EQ(Bytes(authData.begin(), authData.begin() + 32), RpIdHash("example.com"));
    // 0x01 | 0x04 | 0x40 | 0x80 makes 0xC5.
    EXPECT_EQ(authData[32], 0x01 | 0x04 | 0x40 | 0x80);  // UP, UV, attested data, extensions
    // authData holds the 32-byte rpIdHash, then 1 flag byte, then a 4-byte counter (bytes 33..36),
    // then the 16-byte AAGUID at 37..52. The 2-byte id length sits at 53..54 and the id starts at
    // 55. For a 16-byte id the id ends at byte 70, and the public key follows, hence the strict
    // greater-than above.
    EXPECT_EQ(Bytes(authData.begin() + 37, authData.begin() + 53),
              Bytes(host.state.model.aaguid.begin(), host.state.model.aaguid.end()));
    // The id length is big-endian: bytes 0x00 0xFF read as 255.
    EXPECT_EQ(authData[53] << 8 | authData[54], static_cast<int>(c.id.size()));
    EXPECT_EQ(Bytes(authData.begin() + 55, authData.begin() + 55 + c.id.size()), c.id);
    EXPECT_EQ(c.credProtect, 2);
    EXPECT_EQ(r.body.Find(Int(3))->Find(Value::Text("alg"))->AsInt(), -7);
}

// 41 + the CBOR behind it, exactly as the program builds it, through the
// pass-through APDU.
class PassThroughCredMgmt : public ::testing::Test {
  protected:
    // apdus takes host.auth, so host must stay declared before apdus; members are built in
    // declaration order, not in initializer order.
    PassThroughCredMgmt() : apdus(host.auth) {}
    void SetUp() override {
        ASSERT_EQ(host.SetPin("1234"), CTAP2_OK);
        ASSERT_EQ(host.Token("1234"), CTAP2_OK);  // getPinToken, as for a CTAP 2.0 key
    }
    Bytes Auth(const Bytes& message) { return host.Authenticate(host.token(), message); }
    // Status byte and CBOR of the reply.
    Reply Send(const Bytes& request) {
        // The pass-through APDU is CLA 80, INS C5, P1 03, P2 00 with a one-byte Lc. Above 255
        // bytes it switches to extended length, 00 followed by two bytes: 300 bytes becomes 00 01
        // 2C.
        Bytes apdu = {0x80, 0xC5, 0x03, 0x00, static_cast<uint8_t>(request.size())};
        if (request.size() > 255)
            apdu = {0x80,
                    0xC5,
                    0x03,
                    0x00,
                    0x00,
                    static_cast<uint8_t>(request.size() >> 8),
                    static_cast<uint8_t>(request.size())};
        apdu.insert(apdu.end(), request.begin(), request.end());
        Bytes reply = apdus.Handle(host.state, apdu.data(), apdu.size()).reply;
        // The transport always answers 90 00; the CTAP result is the first body byte.
        EXPECT_EQ(Bytes(reply.end() - 2, reply.end()), (Bytes{0x90, 0x00}));
        Reply r;
        r.status = reply.at(0);
        // CBOR lies between the status byte and the two status-word bytes, so it is decoded only
        // when at least one such byte exists.
        if (reply.size() > 3) cbor::Decode(reply.data() + 1, reply.size() - 3, &r.body, nullptr);
        return r;
    }
    Reply Authed(uint8_t sub, const Bytes& params) {
        // 0x41 is the credential-management command. The map holds 1 subCommand, 3 protocol and 4
        // auth, plus 2 subCommandParams when given, hence A3 or A4.
        Bytes request = {0x41, static_cast<uint8_t>(params.empty() ? 0xA3 : 0xA4), 0x01, sub};
        // The authenticated message is the subCommand byte followed by the raw params CBOR,
        // exactly as they are sent.
        Bytes message = {sub};
        if (!params.empty()) {
            request.push_back(0x02);
            request.insert(request.end(), params.begin(), params.end());
            message.insert(message.end(), params.begin(), params.end());
        }
        Bytes auth = Auth(message);
        // 03 01 selects PIN protocol 1, and 04 50 opens a 16-byte byte string, so Auth must yield
        // exactly 16 bytes.
        request.insert(request.end(), {0x03, 0x01, 0x04, 0x50});
        request.insert(request.end(), auth.begin(), auth.end());
        return Send(request);
    }
    Host host;
    ApduDispatcher apdus;
};

TEST_F(PassThroughCredMgmt, EnumerateAndDeleteAsTheProgramDoes) {
    EXPECT_EQ(Authed(0x02, {}).status, CTAP2_ERR_NO_CREDENTIALS);
    host.Seed("a.example", "ann", 16);
    const Credential longId = host.Seed("b.example", "bob", 255);
    host.Seed("b.example", "bea", 64);
    host.Seed("c.example", "cid", 32);
    // Four seeded credentials under a capacity of 50 give existing 4 and remaining 46 in the
    // metadata reply.
    host.state.model.capacity = 50;

    Reply meta = Authed(0x01, {});
    ASSERT_EQ(meta.status, CTAP2_OK);
    EXPECT_EQ(meta.body.Find(Int(1))->AsInt(), 4);
    EXPECT_EQ(meta.body.Find(Int(2))->AsInt(), 46);

    Reply rp = Authed(0x02, {});
    ASSERT_EQ(rp.status, CTAP2_OK);
    EXPECT_EQ(rp.body.Find(Int(3))->Find(Value::Text("id"))->text, "a.example");
    EXPECT_EQ(rp.body.Find(Int(5))->AsInt(), 3);
    // getNextRP (0x03) goes out without auth; RPs come back in the order they were seeded, and a
    // call after the last one is NOT_ALLOWED.
    EXPECT_EQ(Send({0x41, 0xA1, 0x01, 0x03}).body.Find(Int(3))->Find(Value::Text("id"))->text,
              "b.example");
    EXPECT_EQ(Send({0x41, 0xA1, 0x01, 0x03}).body.Find(Int(4))->bytes, RpIdHash("c.example"));
    EXPECT_EQ(Send({0x41, 0xA1, 0x01, 0x03}).status, CTAP2_ERR_NOT_ALLOWED);  // no fourth

    // The map is {1: 32-byte string}, where 58 20 is a byte string with a one-byte length of 32,
    // followed by the rpIdHash.
    Bytes byHash = {0xA1, 0x01, 0x58, 0x20};
    const Bytes hash = RpIdHash("b.example");
    byHash.insert(byHash.end(), hash.begin(), hash.end());
    Reply first = Authed(0x04, byHash);
    ASSERT_EQ(first.status, CTAP2_OK);
    // Key 9 is the total count, here bob and bea under b.example; bob, seeded first with the
    // 255-byte id, comes first.
    EXPECT_EQ(first.body.Find(Int(9))->AsInt(), 2);
    EXPECT_EQ(first.body.Find(Int(6))->Find(Value::Text("name"))->text, "bob");
    EXPECT_EQ(first.body.Find(Int(7))->Find(Value::Text("id"))->bytes, longId.id);
    Reply second = Send({0x41, 0xA1, 0x01, 0x05});
    EXPECT_EQ(second.body.Find(Int(6))->Find(Value::Text("displayName"))->text, "bea display");
    EXPECT_EQ(Send({0x41, 0xA1, 0x01, 0x05}).status, CTAP2_ERR_NOT_ALLOWED);

    // deleteCredential with the 255-byte id: 58 FF and the id.
    Bytes p = {0xA1, 0x02, 0xA2, 0x62, 0x69, 0x64, 0x58, 0xFF};
    p.insert(p.end(), longId.id.begin(), longId.id.end());
    const std::string type = "\x64type\x6Apublic-key";
    p.insert(p.end(), type.begin(), type.end());
    EXPECT_EQ(Authed(0x06, p).status, CTAP2_OK);
    // The id is gone after the first delete, so repeating it reports NO_CREDENTIALS and 3 of the 4
    // remain.
    EXPECT_EQ(Authed(0x06, p).status, CTAP2_ERR_NO_CREDENTIALS);
    EXPECT_EQ(host.state.fido.credentials.size(), 3u);
    // A pinUvAuthParam over other bytes than those sent is refused.
    Bytes forged = {0x41, 0xA3, 0x01, 0x01, 0x03, 0x01, 0x04, 0x50};
    const Bytes wrong = Auth({0x02});
    forged.insert(forged.end(), wrong.begin(), wrong.end());
    EXPECT_EQ(Send(forged).status, CTAP2_ERR_PIN_AUTH_INVALID);
}

TEST_F(PassThroughCredMgmt, GetNextOnlyRightAfterBeginOrNext) {
    host.Seed("a.example", "ann");
    host.Seed("b.example", "bob");
    ASSERT_EQ(Authed(0x02, {}).status, CTAP2_OK);
    // Command 4 (getInfo) between the begin and the next ends the enumeration.
    EXPECT_EQ(Send({0x04}).status, CTAP2_OK);  // getInfo in between
    EXPECT_EQ(Send({0x41, 0xA1, 0x01, 0x03}).status, CTAP2_ERR_NOT_ALLOWED);
    EXPECT_EQ(Send({0x41, 0xA1, 0x01, 0x05}).status, CTAP2_ERR_NOT_ALLOWED);  // never begun
}

TEST(KeysimCredMgmt, StandardCommandNeedsTheCmPermission) {
    Host host("fido21", 2);
    host.Seed("a.example", "ann");
    ASSERT_EQ(host.SetPin("1234"), CTAP2_OK);
    // Each call asks for metadata under PIN protocol 2, with auth over the single subCommand byte,
    // and the command code decides between the standard and the preview form.
    auto metadata = [&](uint8_t command, bool withAuth) {
        std::vector<std::pair<Value, Value>> params = {{Int(1), Int(1)}};
        if (withAuth) {
            params.push_back({Int(3), Int(2)});
            params.push_back({Int(4), Value::Bytes(host.Authenticate(host.token(), {0x01}))});
        }
        return host.Call(command, Map(params)).status;
    };
    EXPECT_EQ(metadata(CTAP2_CREDENTIAL_MANAGEMENT, false), CTAP2_ERR_PUAT_REQUIRED);
    // A token taken with no permissions passes the preview command but fails the standard one.
    ASSERT_EQ(host.Token("1234"), CTAP2_OK);  // makeCredential and getAssertion only
    EXPECT_EQ(metadata(CTAP2_CREDENTIAL_MANAGEMENT, true), CTAP2_ERR_PIN_AUTH_INVALID);
    EXPECT_EQ(metadata(CTAP2_CREDENTIAL_MANAGEMENT_PREVIEW, true), CTAP2_OK);  // no permissions
    ASSERT_EQ(host.Token("1234", PERMISSION_CM, "a.example"), CTAP2_OK);
    // Metadata spans every RP, so a cm token bound to one RP is refused.
    EXPECT_EQ(metadata(CTAP2_CREDENTIAL_MANAGEMENT, true), CTAP2_ERR_PIN_AUTH_INVALID);  // bound
    ASSERT_EQ(host.Token("1234", PERMISSION_CM), CTAP2_OK);
    EXPECT_EQ(metadata(CTAP2_CREDENTIAL_MANAGEMENT, true), CTAP2_OK);
    // Only the standard command updates a user; a CTAP 2.0 key has none of it.
    EXPECT_EQ(host.Call(CTAP2_CREDENTIAL_MANAGEMENT_PREVIEW, Map({{Int(1), Int(7)}})).status,
              CTAP2_ERR_INVALID_SUBCOMMAND);
    // A CTAP 2.0 model does not know the standard command code at all.
    Host old("fido20");
    EXPECT_EQ(old.Call(CTAP2_CREDENTIAL_MANAGEMENT, Map({{Int(1), Int(1)}})).status,
              CTAP1_ERR_INVALID_COMMAND);
}

}  // namespace
