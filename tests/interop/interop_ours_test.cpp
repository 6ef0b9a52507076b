// Passkeys made through python-fido2 are listed and deleted through our
// device API, and python-fido2 then sees what ours left: three host stacks
// on one simulated key agree on what it holds.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <sstream>

#include "LongPasskeys.h"
#include "SimKeyFixture.h"
#include "device/CredentialList.h"
#include "device/DevApi.h"
#include "device/hid/HidPath.h"
#include "runtime/crypto/TinyEcc.h"

namespace {

// Two lowercase digits per byte; b holds the two digits plus the terminator. For example, {0x0a,
// 0xff} gives "0aff".
std::string Hex(const uint8_t* p, size_t n) {
    std::string s;
    char b[3];
    for (size_t i = 0; i < n; ++i) {
        std::snprintf(b, sizeof(b), "%02x", p[i]);
        s += b;
    }
    return s;
}

// Exactly n bytes are copied, so the record's fields need no terminator.
std::string Field(const uint8_t* p, uint32_t n) {
    return std::string(reinterpret_cast<const char*>(p), n);
}

class InteropOurs : public SimKeyFixture {};

TEST_F(InteropOurs, PythonMakesOursListsAndDeletesPythonSeesIt) {
    ASSERT_EQ(TinyEccInit(), 0u);
    // With a capacity of 10, two passkeys leave 8 slots, and one deletion brings the count back to
    // 9.
    PlugKey("fido21", {"capacity=10"});
    std::vector<std::string> made;
    {
        // The presser lives only while python-fido2 makes the passkeys and ends before our device
        // calls.
        Presser presser(Key());
        made = Python(2, {"set:1234", "make:1234:example.com:alice", "make:1234:other.org:bob"});
    }
    ASSERT_EQ(made[0], "ok") << output;
    // A make result reads "ok <credential id hex> ...", so the text between offset 3 and the next
    // space is the id.
    const std::string alice = made[1].substr(3, made[1].find(' ', 3) - 3);
    const std::string bob = made[2].substr(3, made[2].find(' ', 3) - 3);

    const keysim::KeyModel& model = Key().model();
    const std::string path = hid::HidBuildPath(model.vid, model.pid, model.iface, "sim:" + socket);
    uint32_t h = 0;
    ASSERT_EQ(FidoHIDConnect(path.c_str(), &h), 0u);
    // The list is zeroed on the heap before the enumeration fills it.
    auto list = std::make_unique<CredentialList>();
    std::memset(list.get(), 0, sizeof(*list));
    ASSERT_EQ(FidoEnumCredentials(h, "1234", 4, list.get()), 0u);
    ASSERT_EQ(list->count, 2u);
    EXPECT_EQ(list->remaining, 8u);
    const CredentialRecord* theirs = nullptr;
    for (uint32_t i = 0; i < list->count; ++i) {
        const CredentialRecord& r = list->records[i];
        const std::string id = Hex(r.credId, r.credIdLen);
        const std::string rp = Field(r.rpId, r.rpIdLen);
        const std::string user = Field(r.userName, r.userNameLen);
        // Every record must match exactly one of the two passkeys in id, RP and user name.
        EXPECT_TRUE((id == alice && rp == "example.com" && user == "alice") ||
                    (id == bob && rp == "other.org" && user == "bob"))
            << rp << " " << user << " " << id;
        if (id == alice) {
            // theirs points into list, so it stays valid only while list lives.
            theirs = &r;
            EXPECT_EQ(Field(r.displayName, r.displayNameLen), "Alice");
            EXPECT_EQ(Field(r.userId, r.userIdLen), "alice");
        }
    }
    ASSERT_NE(theirs, nullptr);
    ASSERT_EQ(FidoDeleteCredential(h, "1234", 4, theirs->credId, theirs->credIdLen), 0u);
    EXPECT_EQ(FidoHIDDisConnect(h), 0u);

    const std::vector<std::string> left = Python(1, {"list:1234", "meta:1234"});
    EXPECT_EQ(left[0], "ok 1 other.org/bob/Bob/" + bob) << output;
    // python-fido2's metadata shows the 9 remaining slots.
    EXPECT_EQ(left[1], "ok 1 9") << output;
}

// A passkey whose texts do not fit a record, made by python-fido2 beside two
// others, hides neither of them from the CTAPHID manager.
TEST_F(InteropOurs, ALongPasskeyIsListedBesideTheOthers) {
    ASSERT_EQ(TinyEccInit(), 0u);
    PlugKey("fido21", {"capacity=10"});
    std::vector<std::string> actions = {"set:1234"};
    for (const std::string& a : LongPasskeyActions()) actions.push_back(a);
    std::vector<std::string> made;
    {
        Presser presser(Key());
        made = Python(2, actions);
    }
    // Every action, the PIN and all three passkeys, must have answered "ok" before the listing is
    // checked.
    for (size_t i = 0; i < made.size(); ++i) ASSERT_EQ(made[i].substr(0, 2), "ok") << output;
    ASSERT_EQ(State().fido.credentials.size(), 3u);
    // The 304-byte user name is longer than a record holds.
    EXPECT_EQ(State().fido.credentials[1].userName.size(), 304u);  // the key holds it whole

    const keysim::KeyModel& model = Key().model();
    const std::string path = hid::HidBuildPath(model.vid, model.pid, model.iface, "sim:" + socket);
    uint32_t h = 0;
    ASSERT_EQ(FidoHIDConnect(path.c_str(), &h), 0u);
    ExpectLongPasskeyListedBesideTheOthers(h);
    EXPECT_EQ(FidoHIDDisConnect(h), 0u);
    // The helper deletes one of the three passkeys, so two are left.
    EXPECT_EQ(State().fido.credentials.size(), 2u);
}

}  // namespace
