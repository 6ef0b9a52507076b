// Fingerprint management in both dialects over a scripted port: the
// commands, the authorisations (checked with OpenSSL's HMAC) and how every
// reply is read.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "LogCapture.h"
#include "device/DevTypes.h"
#include "device/fingerprint/FpOps.h"
#include "device/fingerprint/FpWire.h"
#include "runtime/KaLog.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Appends bytes one by one: GCC 12 misreads a range insert into a vector
// built from a short list as writing out of bounds.
template <typename Range>
void Put(std::vector<uint8_t>* out, const Range& bytes) {
    for (auto b : bytes) out->push_back(static_cast<uint8_t>(b));
}

Bytes HmacSha256(const Bytes& key, const Bytes& data) {
    uint8_t mac[32];
    unsigned len = 0;
    HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()), data.data(), data.size(), mac,
         &len);
    return Bytes(mac, mac + len);
}

struct CtapReply {
    uint8_t status;
    Bytes cbor;
};

// A port whose failures are logged where they happen, as a manager's port
// logs them (the driver a failed exchange, the key's random bytes a
// refused challenge).
class ScriptFpPort : public FpPort {
  public:
    std::function<Bytes(const Bytes&)> apdu = [](const Bytes&) { return Bytes{0x6D, 0x00}; };
    std::function<CtapReply(const Bytes&)> ctap = [](const Bytes&) { return CtapReply{0x01, {}}; };
    Bytes challenge = Bytes(32, 0xC7);
    uint32_t challengeResult = 0;  // what asking for the challenge gives
    uint32_t exchangeResult = 0;   // what each exchange gives

    uint32_t Apdu(const Bytes& a, SecureBytes* reply, bool secret) override {
        apdus.push_back(a);
        secrets.push_back(secret);
        reply->Clear();
        if (exchangeResult != 0) return Failed(exchangeResult);
        const Bytes answer = apdu(a);
        reply->Append(answer.data(), answer.size());
        return 0;
    }
    uint32_t Ctap(const SecureBytes& sent, uint8_t* status, SecureBytes* cbor,
                  bool secret) override {
        const Bytes m(sent.data(), sent.data() + sent.size());
        messages.push_back(m);
        secrets.push_back(secret);
        cbor->Clear();
        if (exchangeResult != 0) return Failed(exchangeResult);
        CtapReply c = ctap(m);
        *status = c.status;
        cbor->Append(c.cbor.data(), c.cbor.size());
        return 0;
    }
    uint32_t Challenge(uint8_t out[32]) override {
        ++challenges;
        std::memcpy(out, challenge.data(), 32);
        return challengeResult != 0 ? Failed(challengeResult) : 0;
    }
    static uint32_t Failed(uint32_t r) {
        KA_LOG_RESULT(r);
        return r;
    }
    std::vector<Bytes> apdus, messages;
    std::vector<bool> secrets;
    int challenges = 0;
};

Bytes Ok(Bytes b = {}) {
    b.push_back(0x90);
    b.push_back(0x00);
    return b;
}

// {4: id, 5: status 0, 6: remaining}, as CTAP 2.1 numbers the members
Bytes EnrollReply(const Bytes& id, uint8_t remaining) {
    Bytes b = {0xA3, 0x04, static_cast<uint8_t>(0x40 + id.size())};
    Put(&b, id);
    b.insert(b.end(), {0x05, 0x00, 0x06, remaining});
    return b;
}

// One fingerprint operation on a port, named.
struct FpCall {
    const char* what;
    std::function<uint32_t(FpPort&)> call;
};

// The CTAP 2.1 operations that take a token: enrolment (with and without
// PIN), delete, rename and listing (into *list).
std::vector<FpCall> BioCallsWithToken(const Bytes& token, FpList* list) {
    return {
        {"enrol",
         [&token](FpPort& p) {
             FpEnrollState state;
             return FpEnroll(p, state, true, -1, nullptr, token.data(), 32, true);
         }},
        {"enrol without PIN",
         [](FpPort& p) {
             FpEnrollState state;
             return FpEnrollNoAuth(p, state, true);
         }},
        {"delete", [&token](FpPort& p) { return FpDelete(p, true, 3, token.data(), 32); }},
        {"rename", [&token](FpPort& p) { return FpRename(p, true, 3, "x", token.data(), 32); }},
        {"list", [&token, list](FpPort& p) { return FpEnum(p, true, list, token.data(), 32); }},
    };
}

TEST(FpWire, VendorListStartsEmptyAndStopsAtAZeroLength) {
    FpList list;
    std::memset(&list, 0x5A, sizeof(list));  // whatever the caller left there
    const Bytes reply = {4, 0x01, 'o', 'n', 'e', 1, 0x07, 0, 2, 0x09, 'x'};
    FpParseTemplateList(reply.data(), static_cast<uint32_t>(reply.size()), &list);
    ASSERT_EQ(list.count, 2);
    EXPECT_EQ(list.entries[0].templateId, 1);
    EXPECT_STREQ(list.entries[0].name, "one");
    EXPECT_EQ(list.entries[1].templateId, 7);
    EXPECT_STREQ(list.entries[1].name, "Fingerprint07");

    // 31 entries keep 30; a name of 40 bytes is cut to 32; an entry that
    // runs past the reply ends the list.
    Bytes many;
    for (int i = 0; i < 31; ++i) {
        many.push_back(41);
        many.push_back(static_cast<uint8_t>(i));
        many.insert(many.end(), 40, 'n');
    }
    many.insert(many.end(), {9, 0x33, 'x'});
    FpParseTemplateList(many.data(), static_cast<uint32_t>(many.size()), &list);
    EXPECT_EQ(list.count, 30);
    EXPECT_EQ(std::string(list.entries[29].name), std::string(32, 'n'));
}

TEST(FpWire, BioListSkipsIdsTheRecordCannotHold) {
    // {7: [{1: 00 03, 2: "thumb"}, {1: 01 04, 2: "x"}, {1: 05}, {1: 00 09}]}
    const Bytes cbor = {0xA1, 0x07, 0x84, 0xA2, 0x01, 0x42, 0x00, 0x03, 0x02, 0x65, 't',
                        'h',  'u',  'm',  'b',  0xA2, 0x01, 0x42, 0x01, 0x04, 0x02, 0x61,
                        'x',  0xA1, 0x01, 0x41, 0x05, 0xA1, 0x01, 0x42, 0x00, 0x09};
    FpList list;
    ASSERT_EQ(BioParseEnrollments(cbor.data(), static_cast<uint32_t>(cbor.size()), &list), 0u);
    ASSERT_EQ(list.count, 2);
    EXPECT_EQ(list.entries[0].templateId, 3);
    EXPECT_STREQ(list.entries[0].name, "thumb");
    EXPECT_EQ(list.entries[1].templateId, 9);
    EXPECT_STREQ(list.entries[1].name, "Fingerprint09");
    // Cut anywhere, the reply is refused, never read past.
    for (size_t n = 0; n < cbor.size(); ++n)
        EXPECT_EQ(BioParseEnrollments(cbor.data(), static_cast<uint32_t>(n), &list),
                  DEV_ERR_BAD_REPLY)
            << n;
}

TEST(FpOps, VendorEnrolWithTokenCarriesTheHmacOfTheKeysChallenge) {
    ScriptFpPort port;
    port.apdu = [](const Bytes&) { return Ok(); };
    FpEnrollState state;
    EXPECT_EQ(FpEnroll(port, state, false, -1, "x", nullptr, 0, true), DEV_ERR_FP_BAD_INDEX);
    EXPECT_TRUE(port.apdus.empty());

    const Bytes token(32, 0x42);
    ASSERT_EQ(FpEnroll(port, state, false, 3, "a name longer than sixteen", token.data(), 32, true),
              0u);
    ASSERT_EQ(port.apdus.size(), 1u);
    const Bytes& a = port.apdus[0];
    ASSERT_EQ(a.size(), 5u + 0x2A);
    EXPECT_EQ(Bytes(a.begin(), a.begin() + 9), (Bytes{0x80, 0x57, 0x02, 0x00, 0x2A, 0, 0, 1, 3}));
    EXPECT_EQ(std::string(a.begin() + 9, a.begin() + 25), "a name longer th");
    EXPECT_EQ(Bytes(a.begin() + 25, a.begin() + 31), (Bytes{0x00, 0x96, 0x00, 0x1E, 0x00, 0x1E}));
    const Bytes mac = HmacSha256(Bytes(token.begin(), token.begin() + 16), port.challenge);
    EXPECT_EQ(Bytes(a.begin() + 31, a.end()), Bytes(mac.begin(), mac.begin() + 16));
    EXPECT_TRUE(port.secrets[0]);
    EXPECT_EQ(port.challenges, 1);
}

TEST(FpOps, AChallengeTheKeyRefusesEndsTheVendorCommandLoggedOnce) {
    const Bytes token(32, 0x42);
    constexpr uint32_t kRefused = DEV_ERR_CARD_SW | 0x6D00;
    const std::function<uint32_t(FpPort&)> commands[] = {
        [&](FpPort& port) {
            FpEnrollState state;
            return FpEnroll(port, state, false, 3, "x", token.data(), 32, true);
        },
        [&](FpPort& port) { return FpDelete(port, false, 3, token.data(), 32); },
    };
    for (const auto& command : commands) {
        ScriptFpPort port;
        port.apdu = [](const Bytes&) { return Ok(); };
        port.challengeResult = kRefused;
        LogCapture log;
        EXPECT_EQ(command(port), kRefused);
        EXPECT_TRUE(port.apdus.empty());
        EXPECT_EQ(log.ResultRecords(kRefused), 1u);
    }
}

TEST(FpOps, VendorVerifyReadsAMatchOnlyFromAWholeReply) {
    struct Case {
        Bytes reply;
        uint32_t result;
        uint32_t retries;
    };
    const Case cases[] = {{Ok({0, 0, 5}), 0, 5},
                          {Ok({1, 0, 2}), DEV_ERR_FP_MISMATCH, 2},
                          {Ok({0, 0}), DEV_ERR_BAD_REPLY, 99},
                          {{0x69, 0x85}, DEV_ERR_CARD_SW | 0x6985, 99}};
    for (const Case& c : cases) {
        ScriptFpPort port;
        port.apdu = [&](const Bytes&) { return c.reply; };
        uint32_t retries = 99;
        EXPECT_EQ(FpVerifyVendor(port, &retries), c.result);
        EXPECT_EQ(retries, c.retries);
        EXPECT_EQ(port.apdus[0], (Bytes{0x80, 0x57, 0x03, 0x00, 0x03, 0x00, 0x00, 0x01}));
    }
}

TEST(FpOps, BioEnrolmentCountsDownAndAuthorisesEveryStep) {
    const Bytes token(32, 0x17);
    ScriptFpPort port;
    int step = 0;
    std::vector<uint8_t> seen;
    FpEnrollState state;
    port.ctap = [&](const Bytes&) {
        seen.push_back(state.m_u1remainings.load());
        return CtapReply{0, EnrollReply({0x00, 0x05}, static_cast<uint8_t>(3 - step++))};
    };
    ASSERT_EQ(FpEnroll(port, state, true, -1, nullptr, token.data(), 32, true), 0u);
    // Begin, then three captures; the state starts at 4 left.
    EXPECT_EQ(seen, (std::vector<uint8_t>{4, 3, 2, 1}));
    EXPECT_EQ(state.m_u1remainings.load(), 0);
    ASSERT_EQ(port.messages.size(), 4u);
    const Bytes beginParams = {0xA1, 0x03, 0x19, 0x4E, 0x20};
    const Bytes nextParams = {0xA2, 0x01, 0x42, 0x00, 0x05, 0x03, 0x19, 0x4E, 0x20};
    for (size_t i = 0; i < 4; ++i) {
        const Bytes& params = i == 0 ? beginParams : nextParams;
        Bytes signedPart = {0x01, static_cast<uint8_t>(i == 0 ? 1 : 2)};
        Put(&signedPart, params);
        const Bytes mac = HmacSha256(token, signedPart);
        Bytes expected = {0x40, 0xA5, 0x01, 0x01, 0x02, static_cast<uint8_t>(i == 0 ? 1 : 2), 0x03};
        Put(&expected, params);
        expected.insert(expected.end(), {0x04, 0x01, 0x05, 0x50});
        expected.insert(expected.end(), mac.begin(), mac.begin() + 16);
        EXPECT_EQ(port.messages[i], expected) << i;
    }

    // A key that is done at once ends after one message.
    ScriptFpPort quick;
    quick.ctap = [](const Bytes&) { return CtapReply{0, EnrollReply({0x00, 0x01}, 0)}; };
    EXPECT_EQ(FpEnroll(quick, state, true, -1, nullptr, token.data(), 32, true), 0u);
    EXPECT_EQ(quick.messages.size(), 1u);

    // A key that never counts down is stopped.
    ScriptFpPort stuck;
    stuck.ctap = [](const Bytes&) { return CtapReply{0, EnrollReply({0x00, 0x01}, 4)}; };
    EXPECT_EQ(FpEnroll(stuck, state, true, -1, nullptr, token.data(), 32, true), DEV_ERR_BAD_REPLY);
    EXPECT_LT(stuck.messages.size(), 100u);
}

TEST(FpOps, ACancelDuringABioEnrolmentTellsTheKeyAndEndsAsCancelled) {
    ScriptFpPort port;
    FpEnrollState state;
    port.ctap = [&](const Bytes& m) {
        if (m[5] == BIO_ENROLL_NEXT) state.m_u1CancelPending.store(1);  // asked meanwhile
        if (m[5] == BIO_ENROLL_CANCEL) return CtapReply{0, {}};
        return CtapReply{0, EnrollReply({0x00, 0x02}, 2)};
    };
    EXPECT_EQ(FpEnrollNoAuth(port, state, true), DEV_ERR_CARD_SW | 0x6FF8);
    ASSERT_EQ(port.messages.size(), 3u);
    EXPECT_EQ(port.messages[0],
              (Bytes{0xB0, 0xA3, 0x01, 0x01, 0x02, 0x01, 0x03, 0xA1, 0x03, 0x19, 0x4E, 0x20}));
    EXPECT_EQ(port.messages[2], (Bytes{0x40, 0xA2, 0x01, 0x01, 0x02, 0x03}));
    EXPECT_EQ(state.m_u1CancelPending.load(), 0);
    // The same while the first sample is awaited: the key gives the begin
    // up (0x2D) and the enrolment ends cancelled too, not failed.
    ScriptFpPort atBegin;
    atBegin.ctap = [&](const Bytes& m) {
        if (m[5] == BIO_ENROLL_BEGIN) {
            state.m_u1CancelPending.store(1);
            return CtapReply{0x2D, {}};
        }
        return CtapReply{0, {}};
    };
    EXPECT_EQ(FpEnrollNoAuth(atBegin, state, true), DEV_ERR_CARD_SW | 0x6FF8);
    ASSERT_EQ(atBegin.messages.size(), 2u);
    EXPECT_EQ(atBegin.messages[1], (Bytes{0x40, 0xA2, 0x01, 0x01, 0x02, 0x03}));
    EXPECT_EQ(state.m_u1CancelPending.load(), 0);
    // A new enrolment starts from a clean state.
    state.m_u1CancelPending.store(1);
    ScriptFpPort fresh;
    fresh.ctap = [](const Bytes&) { return CtapReply{0, EnrollReply({0x00, 0x02}, 0)}; };
    EXPECT_EQ(FpEnrollNoAuth(fresh, state, true), 0u);
}

TEST(FpOps, RenameLimitsDependOnTheDialect) {
    const std::string n17(17, 'a'), n24(24, 'b'), n33(33, 'c');
    ScriptFpPort vendor;
    vendor.apdu = [](const Bytes&) { return Ok(); };
    EXPECT_EQ(FpRename(vendor, false, 4, n17.c_str(), nullptr, 0), DEV_ERR_BAD_PARAM);
    EXPECT_EQ(FpRename(vendor, false, 4, "", nullptr, 0), DEV_ERR_BAD_PARAM);
    EXPECT_TRUE(vendor.apdus.empty());
    ASSERT_EQ(FpRename(vendor, false, 4, "index", nullptr, 0), 0u);
    Bytes expected = {0x80, 0x57, 0x0B, 0x01, 0x14, 0, 0, 1, 4, 'i', 'n', 'd', 'e', 'x'};
    expected.resize(25, 0);
    EXPECT_EQ(vendor.apdus[0], expected);

    ScriptFpPort bio;
    bio.ctap = [](const Bytes&) { return CtapReply{0, {}}; };
    const Bytes token(16, 9);
    EXPECT_EQ(FpRename(bio, true, 4, n33.c_str(), token.data(), 16), DEV_ERR_BAD_PARAM);
    ASSERT_EQ(FpRename(bio, true, 4, n17.c_str(), token.data(), 16), 0u);
    ASSERT_EQ(FpRename(bio, true, 4, n24.c_str(), token.data(), 16), 0u);
    // params: {1: 00 04, 2: name}, text head 0x60 + length below 24, 78 nn from 24.
    const Bytes& m = bio.messages[1];
    const Bytes head = {0x40, 0xA5, 0x01, 0x01, 0x02, 0x05, 0x03, 0xA2,
                        0x01, 0x42, 0x00, 0x04, 0x02, 0x78, 24};
    EXPECT_EQ(Bytes(m.begin(), m.begin() + head.size()), head);
    EXPECT_EQ(bio.messages[0][13], 0x60 + 17);
    // A refusal by the key is an error: its status.
    ScriptFpPort refusing;
    refusing.ctap = [](const Bytes&) { return CtapReply{0x35, {}}; };
    EXPECT_EQ(FpRename(refusing, true, 4, "x", token.data(), 16), 0x35u);
}

// Every CTAP 2.1 operation that takes a token gives the key's refusal as
// the key sent it: a token another program's newer one has ended (0x33) or
// none (0x36) must reach the page as such, for it to verify the user again;
// a full key (0x17) and any other status as well. An enrolment whose sample
// never came (0x2F), at its start or later, is the time-out of the maker's
// dialect.
TEST(FpOps, Ctap21RefusalsComeBackAsTheKeySentThem) {
    const Bytes token(32, 0x42);
    FpList list;
    for (const FpCall& op : BioCallsWithToken(token, &list)) {
        for (const uint8_t status : {0x33, 0x36, 0x17, 0x27, 0xF2}) {
            ScriptFpPort port;
            port.ctap = [status](const Bytes&) { return CtapReply{status, {}}; };
            EXPECT_EQ(op.call(port), status) << op.what << " " << int(status);
            EXPECT_EQ(port.messages.size(), 1u) << op.what << " " << int(status);
        }
    }
    for (const bool atBegin : {true, false}) {
        ScriptFpPort port;
        port.ctap = [atBegin](const Bytes& m) {
            if (m[5] == BIO_ENROLL_BEGIN && !atBegin)
                return CtapReply{0, EnrollReply({0x00, 0x02}, 3)};
            return CtapReply{0x2F, {}};
        };
        FpEnrollState state;
        EXPECT_EQ(FpEnroll(port, state, true, -1, nullptr, token.data(), 32, true), SW_USER_TIMEOUT)
            << atBegin;
        EXPECT_EQ(port.messages.size(), atBegin ? 1u : 2u);
    }
}

TEST(FpOps, EnumerationAndInfoInBothDialects) {
    FpList list;
    ScriptFpPort none;
    none.apdu = [](const Bytes&) { return Bytes{0x6A, 0x83}; };
    list.count = 7;
    EXPECT_EQ(FpEnum(none, false, &list, nullptr, 0), 0u);
    EXPECT_EQ(list.count, 0);
    EXPECT_EQ(none.apdus[0], (Bytes{0x80, 0x57, 0x00, 0x80, 0x02, 0x00, 0x00}));

    ScriptFpPort empty;
    empty.ctap = [](const Bytes&) { return CtapReply{0x2C, {}}; };
    list.count = 7;
    EXPECT_EQ(FpEnum(empty, true, &list, nullptr, 0), 0u);
    EXPECT_EQ(list.count, 0);
    ScriptFpPort refusing;
    refusing.ctap = [](const Bytes&) { return CtapReply{0x36, {}}; };
    EXPECT_EQ(FpEnum(refusing, true, &list, nullptr, 0), 0x36u);

    ScriptFpPort vendorInfo;
    vendorInfo.apdu = [](const Bytes&) { return Ok({0x01, 0x02, 0x00, 0x05, 0x01}); };
    uint32_t info = 0, retries = 0, flag = 0;
    EXPECT_EQ(FpGetInfo(vendorInfo, false, &info, &retries, &flag), 0u);
    EXPECT_EQ(info, 0x0102u);
    EXPECT_EQ(retries, 5u);
    EXPECT_EQ(flag, 1u);

    ScriptFpPort bioInfo;
    bioInfo.ctap = [](const Bytes&) { return CtapReply{0, {0xA1, 0x05, 0x03}}; };
    retries = 0;
    EXPECT_EQ(FpGetInfo(bioInfo, true, &info, &retries, &flag), 0u);
    EXPECT_EQ(retries, 3u);
    EXPECT_EQ(bioInfo.messages[0], (Bytes{0x06, 0xA2, 0x01, 0x01, 0x02, 0x07}));
}

}  // namespace

namespace {

TEST(FpOps, Ctap21VerificationResults) {
    struct Case {
        uint32_t status;
        uint32_t result;
        uint32_t retries;
    };
    // A finger not known (0x3F, 0x31 of older keys) or blocked (0x3C) is a
    // mismatch with the retries the key reports; a time-out is 6FF9.
    const Case cases[] = {{0x3F, DEV_ERR_FP_MISMATCH, 3},
                          {0x31, DEV_ERR_FP_MISMATCH, 3},
                          {0x3C, DEV_ERR_FP_MISMATCH, 3},
                          {0x2F, SW_USER_TIMEOUT, 99},
                          {0x35, 0x35, 99},
                          {0, 0, 99}};
    for (const Case& c : cases) {
        ScriptFpPort port;
        port.ctap = [](const Bytes&) { return CtapReply{0, {0xA1, 0x05, 0x03}}; };
        uint32_t retries = 99;
        EXPECT_EQ(FpVerifyResult(port, c.status, &retries), c.result) << c.status;
        EXPECT_EQ(retries, c.retries) << c.status;
    }
}

// Each failure is logged once: a failed exchange by the port, a refusal
// (a status word, a CTAP status) by the step that reads it, and never again
// on the way up.
TEST(FpOps, EachFailureIsLoggedOnce) {
    const Bytes token(32, 0x42);
    FpList list;
    uint32_t a = 0, b = 0, c = 0;
    const std::vector<FpCall> vendor = {
        {"enrol",
         [&](FpPort& p) {
             FpEnrollState state;
             return FpEnroll(p, state, false, 3, "x", token.data(), 32, true);
         }},
        {"verify", [&](FpPort& p) { return FpVerifyVendor(p, &a); }},
        {"delete", [&](FpPort& p) { return FpDelete(p, false, 3, token.data(), 32); }},
        {"rename", [&](FpPort& p) { return FpRename(p, false, 3, "x", nullptr, 0); }},
        {"list", [&](FpPort& p) { return FpEnum(p, false, &list, nullptr, 0); }},
        {"info", [&](FpPort& p) { return FpGetInfo(p, false, &a, &b, &c); }},
    };
    std::vector<FpCall> bio = BioCallsWithToken(token, &list);
    bio.push_back({"info", [&](FpPort& p) { return FpGetInfo(p, true, &a, &b, &c); }});
    bio.push_back({"cancel", [](FpPort& p) { return FpSendCancel(p); }});
    constexpr uint32_t kFailed = 0x80100016;
    const struct {
        const char* name;
        const std::vector<FpCall>& cases;
        uint32_t refused;  // what a key refusing every command gives
    } dialects[] = {{"vendor", vendor, DEV_ERR_CARD_SW | 0x6D00},
                    {"bio", bio, DEV_ERR_KEY_REFUSED}};
    for (const auto& [dialect, cases, refused] : dialects) {
        for (const FpCall& k : cases) {
            const std::string what = std::string(dialect) + " " + k.what;
            {
                ScriptFpPort port;  // refuses every command
                LogCapture log;
                EXPECT_EQ(k.call(port), refused) << what;
                EXPECT_EQ(log.ResultRecords(refused), 1u) << what << ", refused";
            }
            {
                ScriptFpPort port;
                port.exchangeResult = kFailed;
                LogCapture log;
                EXPECT_EQ(k.call(port), kFailed) << what;
                EXPECT_EQ(log.ResultRecords(kFailed), 1u) << what << ", failed";
            }
        }
    }
}

}  // namespace
