// Passkeys on the simulated key through python-fido2 and libfido2: made
// with makeCredential, counted, listed, updated and deleted through
// credential management (0x0A on CTAP 2.1 keys, the 0x41 preview on 2.0).
#include <gtest/gtest.h>

#include <sstream>

#include "Control.h"
#include "InteropRun.h"
#include "SimKeyFixture.h"

namespace {

using Results = std::vector<std::string>;

// The credential id python-fido2 or libfido2 printed after "ok ".
std::string MadeId(const std::string& result) {
    // Reads the first two words and returns the second. "ctap 0x2e" would give "0x2e", and a
    // result of one word gives an empty string.
    std::istringstream in(result);
    std::string ok, id;
    in >> ok >> id;
    return id;
}

struct CredCase {
    const char* model;
    int protocol;
};

// gtest prints parameters with this, so a case appears as fido21/2.
void PrintTo(const CredCase& c, std::ostream* os) {
    *os << c.model << "/" << c.protocol;
}

class PythonCredMgmt : public SimKeyFixture, public ::testing::WithParamInterface<CredCase> {};

TEST_P(PythonCredMgmt, MakeCountListUpdateDelete) {
    const CredCase c = GetParam();
    // Only CTAP 2.1 keys get the update action, so r[3] exists only then.
    const bool fido21 = std::string(c.model) == "fido21";
    PlugKey(c.model, {"capacity=10"});
    Results r;
    {
        // The Presser is joined at the end of this block, before any check runs.
        Presser presser(Key());
        r = Python(c.protocol, {"set:1234", "list:1234", "make:1234:example.com:alice",
                                "make:1234:example.com:bob", "make:1234:other.org:carol",
                                "meta:1234", "list:1234"});
    }
    EXPECT_EQ(r[0], "ok") << output;
    EXPECT_EQ(r[1], "ctap 0x2e") << output;  // no credentials yet
    EXPECT_NE(r[2].find(" fmt=packed flags=45"), std::string::npos) << output;  // UP, UV, AT
    // capacity=10 with 3 made leaves 7; after bob is deleted, 727 expects 2 and 8.
    EXPECT_EQ(r[5], "ok 3 7") << output;
    keysim::KeyState s = State();
    ASSERT_EQ(s.fido.credentials.size(), 3u);
    // Relies on the key keeping credentials in the order they were made.
    const std::string alice = Hex(s.fido.credentials[0].id);
    const std::string bob = Hex(s.fido.credentials[1].id);
    EXPECT_EQ(MadeId(r[2]), alice);
    EXPECT_EQ(r[6], "ok 2 example.com/alice/Alice/" + alice + " example.com/bob/Bob/" + bob +
                        " other.org/carol/Carol/" + Hex(s.fido.credentials[2].id))
        << output;

    // Deleting bob twice makes the second attempt fail with 0x2e, as the empty list did.
    Results actions = {"delete:1234:" + bob, "delete:1234:" + bob, "meta:1234"};
    if (fido21) actions.push_back("update:1234:" + alice + ":alicia");
    r = Python(c.protocol, actions);
    EXPECT_EQ(r[0], "ok") << output;
    EXPECT_EQ(r[1], "ctap 0x2e") << output;
    EXPECT_EQ(r[2], "ok 2 8") << output;
    s = State();
    ASSERT_EQ(s.fido.credentials.size(), 2u);
    if (fido21) {
        EXPECT_EQ(r[3], "ok") << output;
        EXPECT_EQ(s.fido.credentials[0].userName, "alicia");
        EXPECT_EQ(s.fido.credentials[0].displayName, "");  // left out: removed
    }
}

INSTANTIATE_TEST_SUITE_P(Models, PythonCredMgmt,
                         ::testing::Values(CredCase{"fido21", 2}, CredCase{"fido21", 1},
                                           CredCase{"fido20", 0}));

using InteropCredMgmt = SimKeyFixture;

TEST_F(InteropCredMgmt, Libfido2MakesListsAndDeletes) {
    for (const char* model : {"fido21", "fido20"}) {
        // Plugs the same name "k" each round; the Unplug at the end lets the next model plug.
        PlugKey(model);
        Results r;
        {
            Presser presser(Key());
            r = Libfido2({"setpin:1234", "make:1234:example.com:dave", "make:1234:example.com:erin",
                          "make:1234:other.org:dave", "meta:1234", "rps:1234",
                          "rks:1234:example.com", "rks:1234:nobody.example"});
        }
        keysim::KeyState s = State();
        ASSERT_EQ(s.fido.credentials.size(), 3u) << model << output;
        // Packed self attestation that libfido2 checks itself.
        EXPECT_EQ(r[1], "ok " + Hex(s.fido.credentials[0].id) +
                            " fmt=packed verify_self=FIDO_ERR_SUCCESS")
            << output;
        // 3 made plus 47 left is 50, matching 2 and 48 after the delete and 0 and 50 in the last
        // test.
        EXPECT_EQ(r[4], "ok 3 47") << output;
        // The RP id hash is SHA-256 of the RP id text, shown in hex.
        const auto hash = [](const std::string& rp) {
            return Hex(
                keysim::crypto::Sha256(reinterpret_cast<const uint8_t*>(rp.data()), rp.size()));
        };
        EXPECT_EQ(r[5], "ok 2 example.com/Relying Party/" + hash("example.com") +
                            " other.org/Relying Party/" + hash("other.org"))
            << output;
        // The public key is printed as x followed by y.
        auto point = [](const keysim::Credential& c) {
            std::vector<uint8_t> p(c.key.x.begin(), c.key.x.end());
            p.insert(p.end(), c.key.y.begin(), c.key.y.end());
            return Hex(p);
        };
        // Only example.com's two passkeys are listed; other.org's dave is left out.
        EXPECT_EQ(r[6], "ok 2 dave/dave/" + Hex(s.fido.credentials[0].id) + "/" +
                            point(s.fido.credentials[0]) + " erin/erin/" +
                            Hex(s.fido.credentials[1].id) + "/" + point(s.fido.credentials[1]))
            << output;
        EXPECT_EQ(r[7], "fido FIDO_ERR_NO_CREDENTIALS") << output;
        r = Libfido2({"del:1234:" + Hex(s.fido.credentials[1].id), "meta:1234"});
        EXPECT_EQ(r[0], "ok") << output;
        EXPECT_EQ(r[1], "ok 2 48") << output;
        ASSERT_TRUE(sim->Unplug("k"));
    }
}

// Credentials seeded through the control side, one with a 255-byte id, are
// what both stacks list.
TEST_F(InteropCredMgmt, SeededCredentialsAreWhatBothStacksList) {
    PlugKey("fido21", {"pin=1234"});
    ASSERT_EQ(keysim::RunControlCommand(*sim, "seed k rp=example.com user=u count=2 rps=3"), "ok");
    // Afterwards meta counts 7, so the first seed made 6. Deleting the long one leaves Python with
    // 3 RPs.
    ASSERT_EQ(keysim::RunControlCommand(*sim, "seed k rp=long.example user=l idlen=255"), "ok");
    const keysim::KeyState s = State();
    const std::string longId = Hex(s.fido.credentials.back().id);
    // 255 id bytes give 510 hex characters.
    ASSERT_EQ(longId.size(), 510u);
    Results r = Libfido2({"meta:1234", "rks:1234:long.example", "del:1234:" + longId});
    EXPECT_EQ(r[0], "ok 7 43") << output;
    // Only the prefix is compared; the empty display name sits between the slashes, and the public
    // key follows.
    const std::string listed = "ok 1 l//" + longId + "/";
    EXPECT_EQ(r[1].substr(0, listed.size()), listed) << output;
    EXPECT_EQ(r[2], "ok") << output;
    r = Python(2, {"list:1234"});
    EXPECT_EQ(r[0].substr(0, 5), "ok 3 ") << output;
    // s was copied before the delete, and index 5 still lies among the six seeded first.
    EXPECT_NE(r[0].find("3.example.com/u-2//" + Hex(s.fido.credentials[5].id)), std::string::npos)
        << output;
}

// A passkey one stack made is seen and deleted by the other.
TEST_F(InteropCredMgmt, OneStackMakesTheOtherDeletes) {
    PlugKey("fido21");
    Results r;
    {
        Presser presser(Key());
        r = Python(2, {"set:1234", "make:1234:example.com:alice"});
    }
    // The id comes from python-fido2's "ok ID ..." line, so libfido2 must find the same hex.
    const std::string id = MadeId(r[1]);
    ASSERT_FALSE(id.empty()) << output;
    r = Libfido2({"rks:1234:example.com", "del:1234:" + id, "meta:1234"});
    const std::string listed = "ok 1 alice/Alice/" + id + "/";
    EXPECT_EQ(r[0].substr(0, listed.size()), listed) << output;
    EXPECT_EQ(r[1], "ok") << output;
    EXPECT_EQ(r[2], "ok 0 50") << output;
}

}  // namespace
