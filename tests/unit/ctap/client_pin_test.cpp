// PIN protocol one as our host sends it, checked against OpenSSL playing
// the key: the shared secret from the same ephemeral key, newPinEnc,
// pinHashEnc and pinAuth, the exact request layouts, and the strict
// reading of key-agreement and token replies.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "RefPinKey.h"
#include "ScriptLink.h"
#include "device/DevTypes.h"
#include "device/ctap/ClientPin.h"
#include "runtime/crypto/TinyEcc.h"

namespace {

// The exact key-agreement request the host sends first. The fixture's link answers it with the
// reference key's reply and answers every other request with answer.
const Bytes kGetKeyAgreement = {0x06, 0xA2, 0x01, 0x01, 0x02, 0x02};

// PIN text as bytes, without a terminator.
Bytes Pin(const std::string& s) {
    return Bytes(s.begin(), s.end());
}

class ClientPinTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // TinyEccInit must return 0 before any test runs the host's elliptic-curve code.
        ASSERT_EQ(TinyEccInit(), 0u);
        // A key: OpenSSL's key agreement, then `answer` for the PIN request.
        link.onCtap = [this](const Bytes& request) {
            if (request == kGetKeyAgreement) return agreement;
            return answer;
        };
    }
    // The platform's point as a request carries it, in C order (kty, alg,
    // crv, x, y) from offset 6.
    static Bytes PlatformPoint(const Bytes& request) {
        // Checks the fixed key header, so that reading X from offset 18 and Y from offset 53 reads
        // the right bytes.
        EXPECT_EQ(Slice(request, 6, 12),
                  Bytes({0x03, 0xA5, 0x01, 0x02, 0x03, 0x38, 0x18, 0x20, 0x01, 0x21, 0x58, 0x20}));
        EXPECT_EQ(Slice(request, 50, 3), Bytes({0x22, 0x58, 0x20}));
        // X is at 18 to 49 and Y at 53 to 84: a 32-byte string after each header.
        return Concat({Slice(request, 18, 32), Slice(request, 53, 32)});
    }

    RefPinKey key;
    // Declared after key, because members are initialised in declaration order and key must exist
    // before its reply is built.
    Bytes agreement = key.KeyAgreementReply();
    // A single 0x00 byte is a success status with no payload, the default reply to the PIN
    // request.
    Bytes answer = {0x00};
    ScriptLink link;
};

TEST_F(ClientPinTest, SharedSecretIsOpenSslsFromTheSameEphemeralKey) {
    RefPinKey platform;
    uint8_t secret[32];
    // Here a reference key plays the platform, so the host's secret can be compared with OpenSSL's
    // from the same two keys.
    ASSERT_EQ(DeriveSharedSecretWith(platform.PrivateKey().data(), key.Point().data(), secret), 0u);
    EXPECT_EQ(Bytes(secret, secret + 32), key.SharedSecret(platform.Point()));

    uint8_t point[64];
    // Here the host makes its own ephemeral key and writes its 64-byte point, which the reference
    // side then uses.
    ASSERT_EQ(DeriveSharedSecret(key.Point().data(), point, secret), 0u);
    EXPECT_EQ(Bytes(secret, secret + 32), key.SharedSecret(Bytes(point, point + 64)));
}

TEST_F(ClientPinTest, SetPinSendsWhatOpenSslReads) {
    uint8_t status = 0xEE;
    ASSERT_EQ(ClientPinSetPin(link, "1234", 4, &status), 0u);
    EXPECT_EQ(status, 0);
    ASSERT_EQ(link.requests.size(), 2u);
    EXPECT_EQ(link.requests[0], kGetKeyAgreement);
    const Bytes& r = link.requests[1];
    // 171 bytes = 6 head + 79 platform key + 3 + 16 pinAuth + 3 + 64 newPinEnc. The offsets 85,
    // 88, 104 and 107 follow from this.
    ASSERT_EQ(r.size(), 171u);
    EXPECT_EQ(Slice(r, 0, 6), Bytes({0x06, 0xA5, 0x01, 0x01, 0x02, 0x03}));
    EXPECT_EQ(Slice(r, 85, 3), Bytes({0x04, 0x58, 0x10}));
    EXPECT_EQ(Slice(r, 104, 3), Bytes({0x05, 0x58, 0x40}));
    // The reference key recomputes the shared secret from the point the host put in the request.
    const Bytes secret = key.SharedSecret(PlatformPoint(r));
    ASSERT_EQ(secret.size(), 32u);
    const Bytes newPinEnc = Slice(r, 107, 64);
    // The PIN and 60 zero bytes: four AES blocks.
    Bytes padded = Pin("1234");
    padded.resize(64, 0);
    // Decrypting newPinEnc with the secret must give the PIN zero-padded to 64 bytes.
    EXPECT_EQ(RefAes256Cbc(false, secret, newPinEnc), padded);
    // pinAuth at offset 88 is the first 16 bytes of HMAC-SHA-256 of newPinEnc under the secret.
    EXPECT_EQ(Slice(r, 88, 16), Slice(RefHmacSha256(secret, newPinEnc), 0, 16));
}

TEST_F(ClientPinTest, ChangePinSendsWhatOpenSslReads) {
    uint8_t status = 0;
    ASSERT_EQ(ClientPinChangePin(link, "1234", 4, "98765432", 8, &status), 0u);
    const Bytes& r = link.requests.at(1);
    // 190 bytes = 85 for head and key, then 3 + 64 newPinEnc at 88, 3 + 16 pinAuth at 155, and 3 +
    // 16 pinHashEnc at 174.
    ASSERT_EQ(r.size(), 190u);
    EXPECT_EQ(Slice(r, 0, 6), Bytes({0x06, 0xA6, 0x01, 0x01, 0x02, 0x04}));
    // Keys in the keys' own order: 5, 4, 6.
    EXPECT_EQ(Slice(r, 85, 3), Bytes({0x05, 0x58, 0x40}));
    EXPECT_EQ(Slice(r, 152, 3), Bytes({0x04, 0x58, 0x10}));
    EXPECT_EQ(Slice(r, 171, 3), Bytes({0x06, 0x58, 0x10}));
    const Bytes secret = key.SharedSecret(PlatformPoint(r));
    const Bytes newPinEnc = Slice(r, 88, 64);
    const Bytes pinHashEnc = Slice(r, 174, 16);
    Bytes padded = Pin("98765432");
    padded.resize(64, 0);
    EXPECT_EQ(RefAes256Cbc(false, secret, newPinEnc), padded);
    // pinHashEnc decrypts to the left 16 bytes of SHA-256 of the current PIN.
    EXPECT_EQ(RefAes256Cbc(false, secret, pinHashEnc), Slice(RefSha256(Pin("1234")), 0, 16));
    // pinAuth covers newPinEnc followed by pinHashEnc, in that order.
    EXPECT_EQ(Slice(r, 155, 16),
              Slice(RefHmacSha256(secret, Concat({newPinEnc, pinHashEnc})), 0, 16));
}

TEST_F(ClientPinTest, EveryTokenRequestCarriesThePinHashAndGivesOpenSslsToken) {
    struct Case {
        TokenRequest kind;
        size_t size;
        Bytes head;
        bool pointFirst;  // C' order: x, y, crv, kty, alg
        size_t hashAt;    // 0: no PIN hash
        Bytes tail;
    };
    // Each row gives one kind's total request size, its first six bytes, its closing bytes and
    // where the encrypted PIN hash sits. UvTokenCredMgmt sends no PIN hash, so its hashAt is 0.
    const Case cases[] = {
        {TokenRequest::PinToken, 104, {0x06, 0xA4, 0x01, 0x01, 0x02, 0x05}, false, 88, {}},
        {TokenRequest::PinTokenCredMgmt,
         105,
         {0x06, 0xA5, 0x01, 0x01, 0x02, 0x09},
         true,
         87,
         {0x09, 0x04}},
        {TokenRequest::PinTokenConfig,
         107,
         {0x06, 0xA5, 0x01, 0x01, 0x02, 0x09},
         false,
         88,
         {0x09, 0x18, 0x20}},
        {TokenRequest::PinTokenConfigShortHash,
         106,
         {0x06, 0xA5, 0x01, 0x01, 0x02, 0x09},
         false,
         87,
         {0x09, 0x18, 0x20}},
        {TokenRequest::UvTokenCredMgmt,
         87,
         {0x06, 0xA4, 0x01, 0x01, 0x02, 0x06},
         false,
         0,
         {0x09, 0x04}},
    };
    Bytes token(32);
    // The token bytes A0 to BF are all distinct, so a misplaced block would not match.
    for (size_t i = 0; i < token.size(); ++i) token[i] = static_cast<uint8_t>(0xA0 + i);
    for (const Case& c : cases) {
        link.requests.clear();
        Bytes platformPoint;
        // The lambda captures c and platformPoint by reference, so each case reads and records the
        // point the host sent for that case.
        link.onCtap = [&](const Bytes& request) -> Bytes {
            if (request == kGetKeyAgreement) return agreement;
            if (c.pointFirst) {
                EXPECT_EQ(Slice(request, 6, 5), Bytes({0x03, 0xA5, 0x21, 0x58, 0x20}));
                EXPECT_EQ(Slice(request, 78, 7), Bytes({0x20, 0x01, 0x01, 0x02, 0x03, 0x38, 0x18}));
                // In this layout X starts at offset 11 and Y at offset 46, and the curve, type and
                // alg entries come after Y.
                platformPoint = Concat({Slice(request, 11, 32), Slice(request, 46, 32)});
            } else {
                platformPoint = PlatformPoint(request);
            }
            const Bytes secret = key.SharedSecret(platformPoint);
            // The reply encrypts the token under the secret the host should derive, so getting
            // token back shows that both sides agreed on it.
            return Concat({{0x00, 0xA1, 0x02, 0x58, 0x20}, RefAes256Cbc(true, secret, token)});
        };
        PinToken out;
        uint8_t status = 0xEE;
        ASSERT_EQ(ClientPinGetToken(link, c.kind, "1234", 4, &out, &status), 0u);
        EXPECT_EQ(status, 0);
        EXPECT_EQ(Bytes(out.bytes, out.bytes + out.len), token);
        const Bytes& r = link.requests.at(1);
        ASSERT_EQ(r.size(), c.size);
        EXPECT_EQ(Slice(r, 0, 6), c.head);
        // The end of the request is compared, so each kind's closing entries are checked whatever
        // their length.
        EXPECT_EQ(Slice(r, r.size() - c.tail.size(), c.tail.size()), c.tail);
        if (c.hashAt != 0) {
            const Bytes secret = key.SharedSecret(platformPoint);
            // For every kind that sends one, the 16 bytes at hashAt must decrypt to the left half
            // of SHA-256 of the PIN.
            EXPECT_EQ(RefAes256Cbc(false, secret, Slice(r, c.hashAt, 16)),
                      Slice(RefSha256(Pin("1234")), 0, 16));
        }
    }
}

TEST_F(ClientPinTest, TokenRepliesAreReadStrictly) {
    const Bytes enc16(16, 0x11), enc32(32, 0x22);
    // Only a byte string of exactly 16 or 32 bytes under key 02, with nothing after it, is
    // accepted. A wrong length header, too few or extra bytes, another key, or a bare status all
    // give DEV_ERR_BAD_TOKEN.
    struct Case {
        Bytes reply;
        uint32_t result;
        uint32_t tokenLen;
    } const cases[] = {
        {Concat({{0x00, 0xA1, 0x02, 0x50}, enc16}), 0, 16},
        {Concat({{0x00, 0xA1, 0x02, 0x58, 0x20}, enc32}), 0, 32},
        {Concat({{0x00, 0xA1, 0x02, 0x40}, enc16}), DEV_ERR_BAD_TOKEN, 0},
        {Concat({{0x00, 0xA1, 0x02, 0x50}, Slice(enc16, 0, 15)}), DEV_ERR_BAD_TOKEN, 0},
        {Concat({{0x00, 0xA1, 0x02, 0x50}, enc16, {0x00}}), DEV_ERR_BAD_TOKEN, 0},
        {Concat({{0x00, 0xA1, 0x02, 0x58, 0x20}, enc16}), DEV_ERR_BAD_TOKEN, 0},
        {Concat({{0x00, 0xA1, 0x02, 0x58, 0x10}, enc16}), DEV_ERR_BAD_TOKEN, 0},
        {Concat({{0x00, 0xA1, 0x03, 0x50}, enc16}), DEV_ERR_BAD_TOKEN, 0},
        {{0x00}, DEV_ERR_BAD_TOKEN, 0},
    };
    for (const Case& c : cases) {
        // answer is returned only for the token request, so the key agreement before it still
        // succeeds.
        answer = c.reply;
        PinToken token;
        uint8_t status = 0xEE;
        EXPECT_EQ(ClientPinGetToken(link, TokenRequest::PinToken, "1234", 4, &token, &status),
                  c.result);
        // token.len must be 0 after each failure, so a caller never sees part of a token.
        EXPECT_EQ(token.len, c.tokenLen);
    }
}

TEST_F(ClientPinTest, ARefusedTokenGivesTheStatusAndNoToken) {
    // A lone nonzero status byte is the key refusing. The call still returns 0 and hands that
    // status back.
    answer = {0x31};
    PinToken token;
    uint8_t status = 0;
    EXPECT_EQ(ClientPinGetToken(link, TokenRequest::PinToken, "1", 1, &token, &status), 0u);
    EXPECT_EQ(status, 0x31);
    EXPECT_EQ(token.len, 0u);
}

TEST_F(ClientPinTest, KeyAgreementRepliesAreCheckedBeforeAnythingElseIsSent) {
    const Bytes good = key.KeyAgreementReply();
    Bytes badStatus = good;
    badStatus[0] = 0x01;
    Bytes otherAlg = good;
    otherAlg[8] = 0x06;  // -7 instead of -25
    Bytes badYHead = good;
    // Offset 46 holds the header before Y, so changing it makes the reply malformed.
    badYHead[46] = 0x23;
    Bytes offCurve = good;
    // Flipping a bit of X keeps the layout intact but moves the point off the curve.
    offCurve[20] ^= 0x01;
    struct Case {
        Bytes reply;
        bool accepted;
    } const cases[] = {
        {good, true},
        {Concat({good, {0x00}}), true},  // longer is read within its first 81 bytes
        {Slice(good, 0, 80), false},
        {badStatus, false},
        {otherAlg, false},
        {badYHead, false},
        {{0x00}, false},
    };
    // An accepted reply leads to a second request. A refused one stops after the key-agreement
    // request, so nothing is sent under a bad key.
    for (const Case& c : cases) {
        agreement = c.reply;
        link.requests.clear();
        uint8_t status = 0;
        uint32_t r = ClientPinSetPin(link, "1234", 4, &status);
        EXPECT_EQ(r, c.accepted ? 0u : DEV_ERR_BAD_REPLY);
        EXPECT_EQ(link.requests.size(), c.accepted ? 2u : 1u);
    }
    // A point off the curve is no key: the crypto library refuses it.
    agreement = offCurve;
    link.requests.clear();
    uint8_t status = 0;
    // The result here is only required to be nonzero, not DEV_ERR_BAD_REPLY, and still no second
    // request is sent.
    EXPECT_NE(ClientPinSetPin(link, "1234", 4, &status), 0u);
    EXPECT_EQ(link.requests.size(), 1u);
}

TEST_F(ClientPinTest, ANewPinMustFitItsBlock) {
    const std::string longest(63, 'x');
    uint8_t status = 0;
    // Lengths 0, 64 and 100 are refused before anything is sent. A new PIN of 1 to 63 bytes leaves
    // at least one zero pad byte in the 64-byte block.
    for (uint32_t len : {0u, 64u, 100u}) {
        const std::string pin(len, 'x');
        link.requests.clear();
        EXPECT_EQ(ClientPinSetPin(link, pin.c_str(), len, &status), DEV_ERR_BAD_PARAM) << len;
        EXPECT_EQ(ClientPinChangePin(link, "1234", 4, pin.c_str(), len, &status), DEV_ERR_BAD_PARAM)
            << len;
        EXPECT_TRUE(link.requests.empty()) << len;
    }
    EXPECT_EQ(ClientPinSetPin(link, nullptr, 4, &status), DEV_ERR_BAD_PARAM);
    // 63 bytes is the longest PIN accepted, leaving exactly one zero byte of padding.
    ASSERT_EQ(ClientPinSetPin(link, longest.c_str(), 63, &status), 0u);
    const Bytes& r = link.requests.at(1);
    Bytes padded = Pin(longest);
    padded.push_back(0);
    EXPECT_EQ(RefAes256Cbc(false, key.SharedSecret(PlatformPoint(r)), Slice(r, 107, 64)), padded);
}

TEST(ClientPinStatus, TokenStatusesMapToTheLayersCodes) {
    // Statuses 0x31 and 0x33 fold into DEV_ERR_PIN_INVALID and 0x32 and 0x34 into
    // DEV_ERR_PIN_BLOCKED. Other statuses pass through unchanged, so 0x35 stays 0x35.
    const std::pair<uint8_t, uint32_t> cases[] = {
        {0x00, 0},
        {0x31, DEV_ERR_PIN_INVALID},
        {0x33, DEV_ERR_PIN_INVALID},
        {0x32, DEV_ERR_PIN_BLOCKED},
        {0x34, DEV_ERR_PIN_BLOCKED},
        {0x35, 0x35},
        {0x2F, 0x2F},
    };
    for (const auto& c : cases) EXPECT_EQ(TokenStatusToResult(c.first), c.second) << int(c.first);
}

TEST(ClientPinStatus, ASetPinRefusedForAPinAlreadySetIsToldApart) {
    // 0x33 and 0x30 map to DEV_ERR_PIN_ALREADY_SET, and the other nonzero statuses listed map to
    // DEV_ERR_KEY_REFUSED.
    const std::pair<uint8_t, uint32_t> cases[] = {
        {0x00, 0},
        {0x33, DEV_ERR_PIN_ALREADY_SET},  // PIN auth invalid: a key with a PIN
        {0x30, DEV_ERR_PIN_ALREADY_SET},  // not allowed: the same on some keys
        {0x31, DEV_ERR_KEY_REFUSED},
        {0x37, DEV_ERR_KEY_REFUSED},  // too short for the key
        {0x01, DEV_ERR_KEY_REFUSED},
    };
    for (const auto& c : cases) EXPECT_EQ(SetPinStatusToResult(c.first), c.second) << int(c.first);
}

}  // namespace
