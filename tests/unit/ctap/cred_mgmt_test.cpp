// Credential management as the managers run it, against a key played by the
// test (its replies built with the simulator's CBOR encoder, its
// pinUvAuthParams checked with OpenSSL): the request bytes, every number
// read as a CBOR integer, the bounds of the loops and of the records.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <functional>
#include <memory>
#include <string>

#include "Cbor.h"
#include "RefPinKey.h"
#include "ScriptLink.h"
#include "device/DevTypes.h"
#include "device/ctap/CredMgmt.h"

namespace {

using keysim::cbor::Value;

struct FakeCred {
    std::string userName;
    Bytes credId;
    // What a key may hold beside: an icon, a user id other than "uid-" and
    // the name, a display name other than "D " and the name, a user entity
    // of another type, or a whole reply (status and CBOR) as it is.
    std::string icon;
    Bytes userId;
    std::string displayName;
    bool userIsANumber = false;
    Bytes raw;
};
struct FakeRp {
    std::string id;
    std::vector<FakeCred> creds;
    uint8_t beginStatus = 0;  // a refusal of this RP's enumerateCredentialsBegin
    Bytes raw;                // this RP's whole reply as it is
};

Bytes Text(const std::string& s) {
    return Bytes(s.begin(), s.end());
}

// A key with resident credentials, answering the preview command 0x41.
class FakeCredKey {
  public:
    std::vector<FakeRp> rps;
    bool announceTotals = true;
    bool sendTotalRps = true;
    int64_t totalRpsOverride = -1;
    uint32_t remaining = 20;
    int failAfter = -1;  // a transport failure after this many requests
    Bytes token = Bytes(32, 0x5A);
    std::vector<uint8_t> subCommands;
    int authFailures = 0;
    // The key refuses the refuseAt-th request (from 1) of subcommand
    // refuseSub with this status, as it does once another host has taken a
    // token (0x33) or sent a command between (0x30).
    uint8_t refuseSub = 0;
    int refuseAt = 0;
    uint8_t refuseStatus = 0;

    Bytes Answer(const Bytes& request) {
        if (failAfter >= 0 && static_cast<int>(subCommands.size()) >= failAfter) return {};
        Value map;
        size_t used = 0;
        EXPECT_EQ(request[0], 0x41);
        EXPECT_TRUE(keysim::cbor::Decode(request.data() + 1, request.size() - 1, &map, &used));
        const uint8_t sub = static_cast<uint8_t>(map.Find(Value::Int(1))->AsInt());
        subCommands.push_back(sub);
        if (sub == 1 || sub == 2 || sub == 4 || sub == 6) CheckAuth(map, sub);
        if (sub == refuseSub && std::count(subCommands.begin(), subCommands.end(), sub) == refuseAt)
            return {refuseStatus};
        switch (sub) {
            case 1:
                return Reply({{1, Value::Int(7)}, {2, Value::Int(remaining)}});
            case 2:
                rpAt = 0;
                return rps.empty() ? Bytes{0x2E} : RpReply(true);
            case 3:
                return ++rpAt < rps.size() ? RpReply(false) : Bytes{0x30};
            case 4: {
                const Bytes hash = map.Find(Value::Int(2))->Find(Value::Int(1))->bytes;
                for (rpAt = 0; rpAt < rps.size(); ++rpAt)
                    if (RefSha256(Text(rps[rpAt].id)) == hash) break;
                if (rpAt == rps.size() || rps[rpAt].creds.empty()) return {0x2E};
                if (rps[rpAt].beginStatus != 0) return {rps[rpAt].beginStatus};
                credAt = 0;
                return CredReply(true);
            }
            case 5:
                return ++credAt < rps[rpAt].creds.size() ? CredReply(false) : Bytes{0x30};
            case 6:
                return {0x00};
        }
        return {0x01};
    }

  private:
    void CheckAuth(const Value& map, uint8_t sub) {
        Bytes message = {sub};
        if (const Value* params = map.Find(Value::Int(2))) {
            Bytes p = keysim::cbor::Encode(*params);
            message.insert(message.end(), p.begin(), p.end());
        }
        const Value* auth = map.Find(Value::Int(4));
        const Value* protocol = map.Find(Value::Int(3));
        if (auth == nullptr || protocol == nullptr || protocol->AsInt() != 1 ||
            auth->bytes != Slice(RefHmacSha256(token, message), 0, 16))
            ++authFailures;
    }
    static Bytes Reply(std::vector<std::pair<int64_t, Value>> members) {
        std::vector<std::pair<Value, Value>> entries;
        for (auto& m : members) entries.emplace_back(Value::Int(m.first), std::move(m.second));
        Bytes out = {0x00};
        Bytes cbor = keysim::cbor::Encode(Value::Map(std::move(entries)));
        out.insert(out.end(), cbor.begin(), cbor.end());
        return out;
    }
    Bytes RpReply(bool first) {
        const FakeRp& rp = rps[rpAt];
        if (!rp.raw.empty()) return rp.raw;
        std::vector<std::pair<int64_t, Value>> m = {
            {3, Value::Map({{Value::Text("id"), Value::Text(rp.id)},
                            {Value::Text("name"), Value::Text("id of " + rp.id)}})},
            {4, Value::Bytes(RefSha256(Text(rp.id)))}};
        if (first && sendTotalRps)
            m.push_back({5, Value::Int(totalRpsOverride >= 0 ? totalRpsOverride
                                                             : static_cast<int64_t>(rps.size()))});
        return Reply(std::move(m));
    }
    Bytes CredReply(bool first) {
        const FakeCred& c = rps[rpAt].creds[credAt];
        if (!c.raw.empty()) return c.raw;
        std::vector<std::pair<Value, Value>> user = {
            {Value::Text("id"),
             Value::Bytes(c.userId.empty() ? Text("uid-" + c.userName) : c.userId)},
            {Value::Text("name"), Value::Text(c.userName)},
            {Value::Text("displayName"),
             Value::Text(c.displayName.empty() ? "D " + c.userName : c.displayName)}};
        if (!c.icon.empty()) user.push_back({Value::Text("icon"), Value::Text(c.icon)});
        std::vector<std::pair<int64_t, Value>> m = {
            {6, c.userIsANumber ? Value::Int(6) : Value::Map(std::move(user))},
            {7, Value::Map({{Value::Text("id"), Value::Bytes(c.credId)},
                            {Value::Text("type"), Value::Text("public-key")}})},
            {8, Value::Map({{Value::Int(1), Value::Int(2)}})}};
        if (first && announceTotals)
            m.push_back({9, Value::Int(static_cast<int64_t>(rps[rpAt].creds.size()))});
        return Reply(std::move(m));
    }
    size_t rpAt = 0;
    size_t credAt = 0;
};

class CredMgmtTest : public ::testing::Test {
  protected:
    void SetUp() override {
        link.onCtap = [this](const Bytes& r) { return key.Answer(r); };
        token.len = 32;
        std::memcpy(token.bytes, key.token.data(), 32);
        list = std::make_unique<CredentialList>();
        std::memset(list.get(), 0, sizeof(*list));
    }
    static std::string Field(const uint8_t* p, uint32_t len) {
        return std::string(reinterpret_cast<const char*>(p), len);
    }
    size_t Count(uint8_t sub) const {
        size_t n = 0;
        for (uint8_t s : key.subCommands) n += s == sub;
        return n;
    }
    // RP i with n credentials.
    static FakeRp Rp(int i, int n) {
        FakeRp rp;
        rp.id = "rp" + std::to_string(i) + ".example";
        for (int c = 0; c < n; ++c) {
            FakeCred cred;
            cred.userName = "user" + std::to_string(c);
            cred.credId = Bytes(16, static_cast<uint8_t>(c));
            rp.creds.push_back(cred);
        }
        return rp;
    }

    FakeCredKey key;
    ScriptLink link;
    PinToken token;
    std::unique_ptr<CredentialList> list;
};

TEST_F(CredMgmtTest, ListsEveryCredentialOfEveryRp) {
    key.rps = {Rp(1, 1), Rp(2, 2), Rp(3, 1)};
    ASSERT_EQ(CredMgmtEnumerate(link, token, list.get()), 0u);
    EXPECT_EQ(key.authFailures, 0);
    ASSERT_EQ(list->count, 4u);
    EXPECT_EQ(list->remaining, 20u);
    const CredentialRecord& r = list->records[2];
    EXPECT_EQ(Field(r.rpId, r.rpIdLen), "rp2.example");
    EXPECT_EQ(Field(r.userName, r.userNameLen), "user1");
    EXPECT_EQ(Field(r.displayName, r.displayNameLen), "D user1");
    EXPECT_EQ(Field(r.userId, r.userIdLen), "uid-user1");
    EXPECT_EQ(Bytes(r.credId, r.credId + r.credIdLen), Bytes(16, 1));
    EXPECT_EQ(r.userIconLen, 0u);
    // One begin and two more RPs; a begin per RP and one more credential.
    EXPECT_EQ(key.subCommands, (std::vector<uint8_t>{1, 2, 3, 3, 4, 4, 5, 4}));
    // getCredsMetadata exactly: 41 A3 01 01 03 01 04 50 auth.
    const Bytes& meta = link.requests[0];
    ASSERT_EQ(meta.size(), 24u);
    EXPECT_EQ(Slice(meta, 0, 8), Bytes({0x41, 0xA3, 0x01, 0x01, 0x03, 0x01, 0x04, 0x50}));
    EXPECT_EQ(link.requests[2], Bytes({0x41, 0xA1, 0x01, 0x03}));
}

TEST_F(CredMgmtTest, AKeyThatGivesNoTotalIsAskedUntilItRefuses) {
    key.announceTotals = false;
    key.rps = {Rp(1, 2), Rp(2, 1)};
    ASSERT_EQ(CredMgmtEnumerate(link, token, list.get()), 0u);
    EXPECT_EQ(list->count, 3u);
    EXPECT_EQ(Count(5), 3u);  // the last one of each RP is refused
}

TEST_F(CredMgmtTest, NumbersAreCborIntegers) {
    // 25 RPs: totalRPs is 18 19, not 24 or a byte found elsewhere.
    for (int i = 0; i < 25; ++i) key.rps.push_back(Rp(i, 1));
    key.remaining = 100;
    ASSERT_EQ(CredMgmtEnumerate(link, token, list.get()), 0u);
    EXPECT_EQ(list->count, 25u);
    EXPECT_EQ(Count(3), 24u);
    EXPECT_EQ(list->remaining, 100u);
}

TEST_F(CredMgmtTest, TheRpLoopIsBounded) {
    struct Case {
        int rps;
        bool sendTotal;
        int64_t total;
        size_t nexts;
        uint32_t count;
        uint32_t result = 0;
    } const cases[] = {
        {0, true, -1, 0, 0},   // no credentials: 0x2E to the begin
        {1, false, -1, 0, 1},  // no totalRPs: nothing more asked
        {1, true, 0, 0, 1},    // totalRPs 0: no underflow
        // The key refuses before the total it announced: the loop stops
        // there, and the list is not called complete.
        {3, true, 400, 3, 0, 0x30},
        {301, true, -1, 299, 300},  // at most 300 RPs
    };
    for (const Case& c : cases) {
        key = FakeCredKey();
        for (int i = 0; i < c.rps; ++i) key.rps.push_back(Rp(i, 1));
        key.sendTotalRps = c.sendTotal;
        key.totalRpsOverride = c.total;
        std::memset(list.get(), 0, sizeof(*list));
        EXPECT_EQ(CredMgmtEnumerate(link, token, list.get()), c.result) << c.rps;
        EXPECT_EQ(Count(3), c.nexts) << c.rps;
        EXPECT_EQ(list->count, c.count) << c.rps;
    }
}

// A stop asked for (the page's Back) ends the read at the next credential
// or relying party: nothing after it is asked for.
TEST_F(CredMgmtTest, AStopEndsTheReadAtTheNextCredentialOrRelyingParty) {
    struct Case {
        const char* label;
        int stopAfter;  // requests answered when the stop comes; -1 never
        uint32_t result;
        std::vector<uint8_t> asked;
        uint32_t count;
    } const cases[] = {
        {"never", -1, 0, {1, 2, 3, 3, 4, 5, 4, 5, 4}, 5},
        {"while listing", 3, DEV_ERR_STOPPED, {1, 2, 3}, 0},
        {"inside the first RP", 5, DEV_ERR_STOPPED, {1, 2, 3, 3, 4}, 1},
        {"after the first RP", 6, DEV_ERR_STOPPED, {1, 2, 3, 3, 4, 5}, 2},
        {"after the second RP", 8, DEV_ERR_STOPPED, {1, 2, 3, 3, 4, 5, 4, 5}, 4},
        {"inside the last RP", 9, 0, {1, 2, 3, 3, 4, 5, 4, 5, 4}, 5},
    };
    for (const Case& c : cases) {
        key = FakeCredKey();
        key.rps = {Rp(1, 2), Rp(2, 2), Rp(3, 1)};
        std::memset(list.get(), 0, sizeof(*list));
        std::atomic<bool> stop{false};
        link.onCtap = [&](const Bytes& r) {
            Bytes answer = key.Answer(r);
            if (static_cast<int>(key.subCommands.size()) == c.stopAfter) stop = true;
            return answer;
        };
        EXPECT_EQ(CredMgmtEnumerate(link, token, list.get(), &stop), c.result) << c.label;
        EXPECT_EQ(key.subCommands, c.asked) << c.label;
        EXPECT_EQ(list->count, c.count) << c.label;
    }
}

TEST_F(CredMgmtTest, ARefusedRpGivesNoRecord) {
    key.rps = {Rp(1, 1), Rp(2, 1), Rp(3, 1)};
    key.rps[1].beginStatus = 0x27;
    ASSERT_EQ(CredMgmtEnumerate(link, token, list.get()), 0u);
    ASSERT_EQ(list->count, 2u);
    EXPECT_EQ(Field(list->records[1].rpId, list->records[1].rpIdLen), "rp3.example");
}

// A refusal part-way through the listing, as when another host takes a
// token (0x33) or sends a command between (0x30) meanwhile: the listing
// fails with the key's status and is never called complete; only what the
// key says of an RP without credentials (0x2E) and the refusal that ends a
// list whose size the key did not announce keep their meaning.
struct RefusalCase {
    const char* label;
    uint8_t sub;  // the step refused
    int at;       // its request, from 1
    uint8_t status;
    bool totals;  // the key announces totalCredentials
    uint32_t result;
    uint32_t count;  // records read (with a result of 0: the whole list)
};

void PrintTo(const RefusalCase& c, std::ostream* os) {
    *os << c.label;
}

class CredMgmtRefusal : public CredMgmtTest, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(CredMgmtRefusal, FailsTheListingOrKeepsItsMeaning) {
    const RefusalCase& c = GetParam();
    key.rps = {Rp(1, 2), Rp(2, 3)};
    key.announceTotals = c.totals;
    key.refuseSub = c.sub;
    key.refuseAt = c.at;
    key.refuseStatus = c.status;
    EXPECT_EQ(CredMgmtEnumerate(link, token, list.get()), c.result);
    EXPECT_EQ(list->count, c.count);
    EXPECT_EQ(key.authFailures, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Steps, CredMgmtRefusal,
    ::testing::Values(RefusalCase{"RpsBeginPinAuthInvalid", 2, 1, 0x33, true, 0x33, 0},
                      RefusalCase{"RpsBeginTokenRequired", 2, 1, 0x36, true, 0x36, 0},
                      RefusalCase{"RpsNextPinAuthInvalid", 3, 1, 0x33, true, 0x33, 0},
                      RefusalCase{"RpsNextTokenRequired", 3, 1, 0x36, true, 0x36, 0},
                      RefusalCase{"RpsNextNotAllowed", 3, 1, 0x30, true, 0x30, 0},
                      RefusalCase{"FirstCredsBeginPinAuthInvalid", 4, 1, 0x33, true, 0x33, 0},
                      RefusalCase{"SecondCredsBeginPinAuthInvalid", 4, 2, 0x33, true, 0x33, 2},
                      RefusalCase{"SecondCredsBeginTokenRequired", 4, 2, 0x36, true, 0x36, 2},
                      RefusalCase{"CredsNextPinAuthInvalid", 5, 1, 0x33, true, 0x33, 1},
                      RefusalCase{"CredsNextTokenRequired", 5, 3, 0x36, true, 0x36, 4},
                      RefusalCase{"CredsNextNotAllowed", 5, 2, 0x30, true, 0x30, 3},
                      RefusalCase{"CredsNextPinAuthInvalidWithoutTotals", 5, 1, 0x33, false, 0x33,
                                  1},
                      // Kept: an RP without credentials gives no record; without a total
                      // any other refusal of a next step ends the RP.
                      RefusalCase{"SecondCredsBeginNoCredentials", 4, 2, 0x2E, true, 0, 2},
                      RefusalCase{"CredsNextNotAllowedWithoutTotals", 5, 1, 0x30, false, 0, 4}),
    [](const ::testing::TestParamInfo<RefusalCase>& info) { return info.param.label; });

TEST_F(CredMgmtTest, FieldsThatFitAreCopiedWhole) {
    key.rps = {Rp(1, 1)};
    key.rps[0].creds[0].userName = std::string(30, 'n');  // head 78 1E
    key.rps[0].creds[0].icon = std::string(255, 'i');
    key.rps[0].creds[0].credId = Bytes(255, 0xC1);
    ASSERT_EQ(CredMgmtEnumerate(link, token, list.get()), 0u);
    EXPECT_EQ(list->records[0].userNameLen, 30u);
    EXPECT_EQ(list->records[0].userIconLen, 255u);
    EXPECT_EQ(list->records[0].credIdLen, 255u);
}

std::string Repeat(const std::string& s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
}

// One credential the key describes badly, between two good ones of the
// same RP: all three are listed, the bad one with what could be read.
TEST_F(CredMgmtTest, ABadCredentialHidesNoOther) {
    const Bytes goodReply = [] {
        Bytes r = {0x00};
        const Bytes cbor = keysim::cbor::Encode(Value::Map(
            {{Value::Int(6), Value::Map({{Value::Text("id"), Value::Bytes(Text("uid-x"))}})},
             {Value::Int(7), Value::Map({{Value::Text("id"), Value::Bytes(Bytes(16, 0xEE))}})}}));
        r.insert(r.end(), cbor.begin(), cbor.end());
        return r;
    }();
    struct Case {
        const char* what;
        std::function<void(FakeCred&)> make;
        std::string name, displayName, icon;  // the record's texts
        Bytes userId, credId;
    } const cases[] = {
        {"a name of 150 two-byte characters, cut before the one that would split",
         [](FakeCred& c) {
             c.userName = Repeat("\xC3\xA9", 150);
             c.displayName = "Dee";
             c.userId = Text("uid-long");
         },
         Repeat("\xC3\xA9", 127), "Dee", "", Text("uid-long"), Bytes(16, 1)},
        {"a 300-byte icon", [](FakeCred& c) { c.icon = std::string(300, 'i'); }, "user1", "D user1",
         std::string(255, 'i'), Text("uid-user1"), Bytes(16, 1)},
        {"a display name of 100 three-byte characters",
         [](FakeCred& c) { c.displayName = Repeat("\xE2\x82\xAC", 100); }, "user1",
         Repeat("\xE2\x82\xAC", 85), "", Text("uid-user1"), Bytes(16, 1)},
        {"a user id too long to keep", [](FakeCred& c) { c.userId = Bytes(300, 7); }, "user1",
         "D user1", "", Bytes(), Bytes(16, 1)},
        {"a user entity that is a number", [](FakeCred& c) { c.userIsANumber = true; }, "", "", "",
         Bytes(), Bytes(16, 1)},
        {"a credential id too long to keep", [](FakeCred& c) { c.credId = Bytes(300, 9); }, "user1",
         "D user1", "", Text("uid-user1"), Bytes()},
        {"a reply that is no CBOR",
         [](FakeCred& c) {
             c.raw = {0x00, 0xFF, 0xFF};
         },
         "", "", "", Bytes(), Bytes()},
        {"a reply cut short",
         [&](FakeCred& c) { c.raw = Bytes(goodReply.begin(), goodReply.end() - 3); }, "", "", "",
         Text("uid-x"), Bytes()},
    };
    for (const Case& c : cases) {
        key = FakeCredKey();
        key.rps = {Rp(1, 3)};
        c.make(key.rps[0].creds[1]);
        std::memset(list.get(), 0, sizeof(*list));
        ASSERT_EQ(CredMgmtEnumerate(link, token, list.get()), 0u) << c.what;
        ASSERT_EQ(list->count, 3u) << c.what;
        for (uint32_t i = 0; i < 3; ++i)
            EXPECT_EQ(Field(list->records[i].rpId, list->records[i].rpIdLen), "rp1.example")
                << c.what;
        EXPECT_EQ(Field(list->records[0].userName, list->records[0].userNameLen), "user0");
        EXPECT_EQ(Field(list->records[2].userName, list->records[2].userNameLen), "user2");
        EXPECT_EQ(Bytes(list->records[2].credId, list->records[2].credId + 16), Bytes(16, 2));
        const CredentialRecord& r = list->records[1];
        EXPECT_EQ(Field(r.userName, r.userNameLen), c.name) << c.what;
        EXPECT_EQ(Field(r.displayName, r.displayNameLen), c.displayName) << c.what;
        EXPECT_EQ(Field(r.userIcon, r.userIconLen), c.icon) << c.what;
        EXPECT_EQ(Bytes(r.userId, r.userId + r.userIdLen), c.userId) << c.what;
        EXPECT_EQ(Bytes(r.credId, r.credId + r.credIdLen), c.credId) << c.what;
    }
}

TEST_F(CredMgmtTest, AnRpThatCannotBeReadIsSkipped) {
    key.rps = {Rp(1, 1), Rp(2, 1), Rp(3, 1)};
    // The second RP has no hash: its credentials cannot be asked for.
    key.rps[1].raw = {0x00, 0xA1, 0x03, 0xA1, 0x62, 'i', 'd', 0x61, 'x'};
    ASSERT_EQ(CredMgmtEnumerate(link, token, list.get()), 0u);
    ASSERT_EQ(list->count, 2u);
    EXPECT_EQ(Field(list->records[0].rpId, list->records[0].rpIdLen), "rp1.example");
    EXPECT_EQ(Field(list->records[1].rpId, list->records[1].rpIdLen), "rp3.example");
    // The first RP's reply unreadable but for its totalRPs: the others come.
    key = FakeCredKey();
    key.rps = {Rp(1, 1), Rp(2, 1), Rp(3, 1)};
    key.rps[0].raw = {0x00, 0xA2, 0x03, 0x05, 0x05, 0x03};
    std::memset(list.get(), 0, sizeof(*list));
    ASSERT_EQ(CredMgmtEnumerate(link, token, list.get()), 0u);
    ASSERT_EQ(list->count, 2u);
    EXPECT_EQ(Count(3), 2u);
    EXPECT_EQ(Field(list->records[0].rpId, list->records[0].rpIdLen), "rp2.example");
}

TEST_F(CredMgmtTest, AnRpIdLongerThanItsFieldIsCutAtACharacter) {
    key.rps = {Rp(1, 2)};
    key.rps[0].id = Repeat("\xC3\xA9", 140) + ".example";
    ASSERT_EQ(CredMgmtEnumerate(link, token, list.get()), 0u);
    ASSERT_EQ(list->count, 2u);
    for (uint32_t i = 0; i < 2; ++i)
        EXPECT_EQ(Field(list->records[i].rpId, list->records[i].rpIdLen), Repeat("\xC3\xA9", 127));
}

TEST_F(CredMgmtTest, ATransportFailureEndsTheListWithItsCode) {
    key.rps = {Rp(1, 1), Rp(2, 3)};
    key.failAfter = 5;  // metadata, begin, next, begin, begin, then fails
    EXPECT_EQ(CredMgmtEnumerate(link, token, list.get()), 31u);
    EXPECT_EQ(list->count, 2u);
}

TEST(CredMgmtParse, RepliesAreReadWithinTheirFields) {
    const Bytes hash(32, 0x69);  // "iiii...": no id to find in here
    // An unknown member before the RP holds the bytes of "id" and a length.
    Bytes reply = keysim::cbor::Encode(
        Value::Map({{Value::Int(2), Value::Text("id\x78\x05")},
                    {Value::Int(3), Value::Map({{Value::Text("id"), Value::Text("a.b")}})},
                    {Value::Int(4), Value::Bytes(hash)},
                    {Value::Int(5), Value::Int(24)}}));
    std::unique_ptr<RpEntry> rp = ParseRpEntry(reply.data(), reply.size());
    ASSERT_NE(rp, nullptr);
    ByteBuffer id = rp->GetRpId();
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(id.Data()), id.Size()), "a.b");
    EXPECT_EQ(rp->GetTotalRps(), 24u);
    // Cut anywhere, the reply is refused; a hash of another length too.
    for (size_t n = 0; n < reply.size(); ++n) EXPECT_EQ(ParseRpEntry(reply.data(), n), nullptr);
    Bytes shortHash = keysim::cbor::Encode(
        Value::Map({{Value::Int(3), Value::Map({{Value::Text("id"), Value::Text("a.b")}})},
                    {Value::Int(4), Value::Bytes(Bytes(31, 1))}}));
    EXPECT_EQ(ParseRpEntry(shortHash.data(), shortHash.size()), nullptr);

    uint32_t remaining = 7;
    const Bytes meta = {0xA2, 0x01, 0x18, 0x1E, 0x02, 0x18, 0x64};
    ASSERT_TRUE(ParseCredsMetadata(meta.data(), meta.size(), &remaining));
    EXPECT_EQ(remaining, 100u);
    const Bytes noRemaining = {0xA1, 0x01, 0x05};
    EXPECT_FALSE(ParseCredsMetadata(noRemaining.data(), noRemaining.size(), &remaining));
    EXPECT_EQ(remaining, 100u);
}

TEST_F(CredMgmtTest, DeleteSendsTheIdAndItsAuth) {
    struct Case {
        uint32_t len;
        Bytes head;  // the id's byte-string head
    } const cases[] = {
        {16, {0x50}}, {23, {0x57}}, {24, {0x58, 0x18}}, {64, {0x58, 0x40}}, {255, {0x58, 0xFF}}};
    for (const Case& c : cases) {
        const Bytes id(c.len, 0xAB);
        link.requests.clear();
        uint8_t status = 0xEE;
        ASSERT_EQ(CredMgmtDelete(link, token, id.data(), c.len, &status), 0u) << c.len;
        EXPECT_EQ(status, 0);
        const Bytes p = Concat({{0xA1, 0x02, 0xA2, 0x62, 'i', 'd'},
                                c.head,
                                id,
                                {0x64, 't', 'y', 'p', 'e', 0x6A},
                                Text("public-key")});
        const Bytes expected =
            Concat({{0x41, 0xA4, 0x01, 0x06, 0x02},
                    p,
                    {0x03, 0x01, 0x04, 0x50},
                    Slice(RefHmacSha256(key.token, Concat({{0x06}, p})), 0, 16)});
        EXPECT_EQ(link.requests.at(0), expected) << c.len;
    }
    EXPECT_EQ(key.authFailures, 0);
    const Bytes id(256, 1);
    link.requests.clear();
    uint8_t status = 0;
    EXPECT_EQ(CredMgmtDelete(link, token, id.data(), 256, &status), DEV_ERR_BAD_PARAM);
    EXPECT_EQ(CredMgmtDelete(link, token, id.data(), 0, &status), DEV_ERR_BAD_PARAM);
    EXPECT_EQ(CredMgmtDelete(link, token, nullptr, 16, &status), DEV_ERR_BAD_PARAM);
    EXPECT_TRUE(link.requests.empty());
}

}  // namespace
