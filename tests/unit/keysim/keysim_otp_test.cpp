// The simulated key's OTP applet, HOTP slot, interface settings and GET
// CHALLENGE, driven through its APDU dispatcher by a host written on
// OpenSSL; its code generator against the RFC 4226 and RFC 6238 tables.
#include <gtest/gtest.h>

#include <string>

#include "DevInfoApdus.h"
#include "HotpSlot.h"
#include "KeysimApduHost.h"
#include "OathCode.h"

namespace {

using keysim_host::ApduKey;
using keysim_host::Body;
using keysim_host::Bytes;
using keysim_host::Iv;
using keysim_host::Seal;
using keysim_host::Sw;

Bytes Text(const std::string& s) {
    return Bytes(s.begin(), s.end());
}

// The RFC 4226/6238 test secrets: 20 ASCII bytes for SHA-1 and 32 for SHA-256.
const Bytes kRfcSeed = Text("12345678901234567890");
const Bytes kRfcSeed256 = Text("12345678901234567890123456789012");

TEST(KeysimOathCode, MatchesTheRfc4226Table) {
    const char* expected[] = {"755224", "287082", "359152", "969429", "338314",
                              "254676", "287922", "162583", "399871", "520489"};
    // HOTP codes for counters 0 to 9 with 6 digits.
    for (uint64_t counter = 0; counter < 10; ++counter)
        EXPECT_EQ(keysim::OathCode(kRfcSeed, false, counter, 6), expected[counter]) << counter;
}

TEST(KeysimOathCode, MatchesTheRfc6238Table) {
    struct {
        uint64_t time;
        bool sha256;
        const char* code;
    } rows[] = {
        {59, false, "94287082"},          {59, true, "46119246"},
        {1111111109, false, "07081804"},  {1111111109, true, "68084774"},
        {1111111111, false, "14050471"},  {1111111111, true, "67062674"},
        {1234567890, false, "89005924"},  {1234567890, true, "91819424"},
        {2000000000, false, "69279037"},  {2000000000, true, "90698825"},
        {20000000000, false, "65353130"}, {20000000000, true, "77737706"},
    };
    for (const auto& r : rows) {
        // TOTP counter = time / 30; e.g. t = 59 gives counter 1 and t = 1111111109 gives 37037036.
        EXPECT_EQ(keysim::OathCode(r.sha256 ? kRfcSeed256 : kRfcSeed, r.sha256, r.time / 30, 8),
                  r.code)
            << r.time << (r.sha256 ? " sha256" : " sha1");
    }
    // Ten digits keep the whole truncated value; eleven are refused.
    EXPECT_EQ(keysim::OathCode(kRfcSeed, false, 0, 10), "1284755224");
    EXPECT_EQ(keysim::OathCode(kRfcSeed, false, 0, 11), "");
}

// One account as written or listed. Time-based entries use kind 1 and counter-based ones kind 0;
// alg 0xC1 yields the SHA-1 table codes and 0xC2 the SHA-256 ones; button 1 means the code needs a
// press.
struct Entry {
    uint8_t kind = 1, alg = 0xC1;
    uint16_t period = 30;
    uint8_t digits = 6, button = 0;
    std::string issuer, name;
    Bytes secret;
    std::string code;  // as listed
};

// Write layout: kind, alg, big-endian period, digits, button, then issuer, name and secret, each
// behind a one-byte length.
Bytes Encode(const Entry& e) {
    Bytes b = {
        e.kind,   e.alg,    static_cast<uint8_t>(e.period >> 8),  static_cast<uint8_t>(e.period),
        e.digits, e.button, static_cast<uint8_t>(e.issuer.size())};
    b.insert(b.end(), e.issuer.begin(), e.issuer.end());
    b.push_back(static_cast<uint8_t>(e.name.size()));
    b.insert(b.end(), e.name.begin(), e.name.end());
    b.push_back(static_cast<uint8_t>(e.secret.size()));
    b.insert(b.end(), e.secret.begin(), e.secret.end());
    return b;
}

// Reads listed entries (a refreshed entry always carries its code); the
// more-data bit of a part's first byte is cleared by the caller.
std::vector<Entry> ParseList(const Bytes& data, bool alwaysCode = false) {
    std::vector<Entry> out;
    size_t at = 0;
    while (at < data.size()) {
        Entry e;
        // Eight bytes are the least an entry can take: six header bytes plus the two name-length
        // bytes.
        EXPECT_LE(at + 8, data.size());
        if (at + 8 > data.size()) break;
        e.kind = data[at];
        e.alg = data[at + 1];
        e.period = static_cast<uint16_t>(data[at + 2] << 8 | data[at + 3]);
        e.digits = data[at + 4];
        e.button = data[at + 5];
        size_t li = data[at + 6];
        e.issuer.assign(data.begin() + at + 7, data.begin() + at + 7 + li);
        size_t ln = data[at + 7 + li];
        e.name.assign(data.begin() + at + 8 + li, data.begin() + at + 8 + li + ln);
        at += 8 + li + ln;
        if (alwaysCode || (e.kind == 1 && e.button != 1)) {
            size_t lc = data[at];
            e.code.assign(data.begin() + at + 1, data.begin() + at + 1 + lc);
            at += 1 + lc;
        }
        out.push_back(e);
    }
    return out;
}

// Eight-byte big-endian time, as the host sends it.
Bytes Time(uint64_t t) {
    Bytes b(8);
    for (int i = 0; i < 8; ++i) b[i] = static_cast<uint8_t>(t >> (56 - 8 * i));
    return b;
}

Bytes Names(const std::string& issuer, const std::string& name) {
    Bytes b = {static_cast<uint8_t>(issuer.size())};
    b.insert(b.end(), issuer.begin(), issuer.end());
    b.push_back(static_cast<uint8_t>(name.size()));
    b.insert(b.end(), name.begin(), name.end());
    return b;
}

class OtpAppletTest : public ::testing::Test {
  protected:
    // Seals the plaintext to the key's key-agreement point with the fixed IV, optionally padded,
    // and sends it as P1 05, P2 02; returns only the status word.
    uint16_t Write(const Bytes& plain, bool pad = true) {
        Bytes sealed = Seal(key.KeyAgreement(), plain, Iv::Fixed, pad);
        return Sw(key.Send(keysim_host::Apdu(0x80, 0xC5, 0x05, 0x02, sealed)));
    }
    uint16_t Add(const Entry& e) { return Write(Encode(e)); }
    // A write with kind, alg, period, digits and button all 0 and no secret deletes the account
    // named by issuer and name.
    uint16_t Delete(const std::string& issuer, const std::string& name) {
        Entry e;
        e.kind = e.alg = 0;
        e.period = 0;
        e.digits = e.button = 0;
        e.issuer = issuer;
        e.name = name;
        return Write(Encode(e));
    }
    // The whole listing, part by part; parts checked on the way.
    std::vector<Entry> List(uint64_t t, size_t* parts = nullptr) {
        Bytes data = {0x03};
        Bytes tb = Time(t);
        data.insert(data.end(), tb.begin(), tb.end());
        Bytes r = key.Send(keysim_host::Apdu(0x80, 0xC5, 0x05, 0x00, data));
        std::vector<Entry> all;
        size_t n = 0;
        if (Sw(r) == 0x6A83) return all;
        for (; Sw(r) == 0x9000 && n < 200; ++n) {
            Bytes body = Body(r);
            EXPECT_FALSE(body.empty());
            const bool more = (body[0] & 0x80) != 0;
            body[0] &= 0x7F;
            auto entries = ParseList(body);
            if (entries.size() > 1) {
                EXPECT_LE(body.size(), key.state.otp.listPart);
            }
            all.insert(all.end(), entries.begin(), entries.end());
            if (!more) break;
            r = key.Send(keysim_host::Apdu(0x80, 0xC5, 0x05, 0x01, tb));
        }
        EXPECT_EQ(Sw(r), 0x9000);
        // The loop leaves by break without incrementing n, so the part count is n + 1.
        if (parts) *parts = n + 1;
        return all;
    }
    // Refresh of one account: command 0x01, the time, then the names.
    Bytes RefreshCommand(const std::string& issuer, const std::string& name, uint64_t t) {
        Bytes data = {0x01};
        Bytes tb = Time(t), nb = Names(issuer, name);
        data.insert(data.end(), tb.begin(), tb.end());
        data.insert(data.end(), nb.begin(), nb.end());
        return keysim_host::Apdu(0x80, 0xC5, 0x05, 0x00, data);
    }
    Bytes Refresh(const std::string& issuer, const std::string& name, uint64_t t) {
        return key.Send(RefreshCommand(issuer, name, t));
    }
    keysim::Outcome Start(const Bytes& apdu) { return key.Start(apdu); }
    // Command 0x02 with eight zero bytes where a refresh carries the time, then the names; the key
    // supplies the time itself.
    keysim::Outcome TouchRefresh(const std::string& issuer, const std::string& name) {
        Bytes data(9, 0);
        data[0] = 0x02;
        Bytes nb = Names(issuer, name);
        data.insert(data.end(), nb.begin(), nb.end());
        return key.Start(keysim_host::Apdu(0x80, 0xC5, 0x05, 0x00, data));
    }
    // A refresh reply always carries the code; "?" marks a reply that is not exactly one entry.
    std::string CodeOf(const Bytes& refreshReply) {
        auto entries = ParseList(Body(refreshReply), true);
        return entries.size() == 1 ? entries[0].code : "?";
    }

    ApduKey key;
};

// The point is the same on every call, and a write sealed to it is accepted.
TEST_F(OtpAppletTest, TheKeyAgreementPointStaysAndLiesOnTheCurve) {
    Bytes a = key.KeyAgreement();
    EXPECT_EQ(key.KeyAgreement(), a);
    // A write sealed to it opens: the point is a real P-256 point.
    Entry e;
    e.name = "n";
    e.secret = kRfcSeed;
    EXPECT_EQ(Add(e), 0x9000);
}

// At t = 59, the SHA-1 entry uses counter 1 and the 60 s SHA-256 entry counter 0 (59 / 60). The
// counter entry and the button entry carry no code, and listing does not advance the counter: the
// first refresh gives counter 0 and the next counter 1. A wrong issuer, a second delete and a
// listing after the erase-all write with no data all give 6A83.
TEST_F(OtpAppletTest, AddListRefreshAndDelete) {
    Entry totp;
    totp.name = "alice@example.com";
    totp.issuer = "Example";
    totp.digits = 8;
    totp.secret = kRfcSeed;
    Entry totp256 = totp;
    totp256.name = "bob";
    totp256.alg = 0xC2;
    totp256.period = 60;
    totp256.secret = kRfcSeed256;
    Entry hotp;
    hotp.kind = 0;
    hotp.name = "counter";
    hotp.secret = kRfcSeed;
    Entry pressed = totp;
    pressed.name = "pressed";
    pressed.button = 1;
    for (const Entry* e : {&totp, &totp256, &hotp, &pressed}) ASSERT_EQ(Add(*e), 0x9000);

    auto listed = List(59);
    ASSERT_EQ(listed.size(), 4u);
    EXPECT_EQ(listed[0].name, totp.name);
    EXPECT_EQ(listed[0].issuer, totp.issuer);
    EXPECT_EQ(listed[0].code, "94287082");                                 // RFC 6238, T = 59
    EXPECT_EQ(listed[1].code, keysim::OathCode(kRfcSeed256, true, 0, 8));  // 60-s steps
    EXPECT_EQ(listed[1].alg, 0xC2);
    EXPECT_EQ(listed[1].period, 60);
    EXPECT_EQ(listed[2].code, "");  // counter-based: no code, counter untouched
    EXPECT_EQ(listed[3].code, "");  // needs the button
    EXPECT_EQ(listed[3].button, 1);

    EXPECT_EQ(CodeOf(Refresh("Example", totp.name, 1111111109)), "07081804");
    EXPECT_EQ(CodeOf(Refresh("", "counter", 0)), "755224");  // RFC 4226, counter 0
    EXPECT_EQ(CodeOf(Refresh("", "counter", 0)), "287082");  // and it moved on
    // An account that needs the button: the key waits for it (below).
    EXPECT_TRUE(Start(RefreshCommand("Example", "pressed", 59)).wait);
    EXPECT_EQ(Sw(Refresh("Other", totp.name, 59)), 0x6A83);

    EXPECT_EQ(Delete("Example", "bob"), 0x9000);
    EXPECT_EQ(Delete("Example", "bob"), 0x6A83);
    EXPECT_EQ(List(59).size(), 3u);
    // Erasing everything: the listing answers "not found".
    EXPECT_EQ(Sw(key.Send({0x80, 0xC5, 0x05, 0x02, 0x00})), 0x9000);
    EXPECT_EQ(
        Sw(key.Send(keysim_host::Apdu(0x80, 0xC5, 0x05, 0x00, {0x03, 0, 0, 0, 0, 0, 0, 0, 59}))),
        0x6A83);
}

// Issuer and name together identify an account: a different issuer adds a second one, while the
// same pair overwrites the first in place, keeping its position and taking the new secret and 8
// digits.
TEST_F(OtpAppletTest, TheSameNameAndIssuerReplaces) {
    Entry e;
    e.name = "n";
    e.issuer = "i";
    e.secret = Bytes(20, 1);
    ASSERT_EQ(Add(e), 0x9000);
    Entry other = e;
    other.issuer = "j";
    ASSERT_EQ(Add(other), 0x9000);
    e.secret = kRfcSeed;
    e.digits = 8;
    ASSERT_EQ(Add(e), 0x9000);
    auto listed = List(59);
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_EQ(listed[0].issuer, "i");
    EXPECT_EQ(listed[0].code, "94287082");
    EXPECT_EQ(key.state.otp.accounts[0].secret, kRfcSeed);
}

// Each single bad field is refused with 6A80, including kind 0x81, whose top bit collides with the
// listing's more-data bit. Lengths of 64 are accepted. After the malformed writes, only the
// longest entry is stored.
TEST_F(OtpAppletTest, RefusesWhatItCannotStore) {
    Entry good;
    good.name = "n";
    good.secret = kRfcSeed;
    struct Case {
        const char* what;
        Entry entry;
    };
    std::vector<Case> cases;
    auto with = [&](const char* what, auto change) {
        Entry e = good;
        change(e);
        cases.push_back({what, e});
    };
    with("algorithm", [](Entry& e) { e.alg = 0xC3; });
    with("digits 3", [](Entry& e) { e.digits = 3; });
    with("digits 11", [](Entry& e) { e.digits = 11; });
    with("period 0", [](Entry& e) { e.period = 0; });
    with("empty name", [](Entry& e) { e.name = ""; });
    with("name 65", [](Entry& e) { e.name = std::string(65, 'n'); });
    with("issuer 65", [](Entry& e) { e.issuer = std::string(65, 'i'); });
    with("secret 65", [](Entry& e) { e.secret = Bytes(65, 1); });
    with("button 2", [](Entry& e) { e.button = 2; });
    with("kind with the more-data bit", [](Entry& e) { e.kind = 0x81; });
    for (const auto& c : cases) EXPECT_EQ(Add(c.entry), 0x6A80) << c.what;

    // Longest issuer and name with the longest secret fit an extended Lc.
    Entry longest = good;
    longest.name = std::string(64, 'n');
    longest.issuer = std::string(64, 'i');
    longest.secret = Bytes(64, 7);
    EXPECT_EQ(Add(longest), 0x9000);

    // Padding that is not PKCS#7, a short payload, a point off the curve.
    Bytes plain = Encode(good);
    plain.resize(32, 0x00);
    // 32 plaintext bytes sent without padding end in zeros, which are not valid PKCS#7 padding.
    EXPECT_EQ(Write(plain, false), 0x6A80);
    Bytes sealed = Seal(key.KeyAgreement(), Encode(good), Iv::Fixed);
    sealed[10] ^= 1;
    EXPECT_EQ(Sw(key.Send(keysim_host::Apdu(0x80, 0xC5, 0x05, 0x02, sealed))), 0x6A80);
    // Raw bytes that are not a sealed payload of a length the key accepts give 6700.
    EXPECT_EQ(Sw(key.Send(keysim_host::Apdu(0x80, 0xC5, 0x05, 0x02, Bytes(64 + 8, 1)))), 0x6700);
    EXPECT_EQ(key.state.otp.accounts.size(), 1u);
}

// At capacity, a new name is refused with 6A84, but rewriting an existing name still succeeds. The
// usage reply holds two big-endian 16-bit values, both 3 here.
TEST_F(OtpAppletTest, FullAtItsCapacityAndCountsItsUsage) {
    key.state.otp.capacity = 3;
    Entry e;
    e.secret = kRfcSeed;
    for (const char* name : {"a", "b", "c"}) {
        e.name = name;
        ASSERT_EQ(Add(e), 0x9000);
    }
    e.name = "d";
    EXPECT_EQ(Add(e), 0x6A84);
    e.name = "b";  // a replacement still fits
    EXPECT_EQ(Add(e), 0x9000);
    Bytes usage = key.Send({0x80, 0xC5, 0x05, 0x03, 0x01, 0x00});
    EXPECT_EQ(usage, (Bytes{0x00, 0x03, 0x00, 0x03, 0x90, 0x00}));
}

TEST_F(OtpAppletTest, ListPartsNeverSplitAnEntry) {
    key.state.otp.capacity = 100;
    Entry e;
    e.secret = kRfcSeed;
    for (int i = 0; i < 100; ++i) {
        // The number suffix is always cut by the resize to 64 - i % 7, so names differ only by
        // letter (i % 26) and length (i % 7); two indexes share both only 182 apart, so all 100
        // names stay distinct and none replaces another.
        e.name = std::string(64, static_cast<char>('a' + i % 26)) + std::to_string(i);
        e.name.resize(64 - (i % 7));
        e.issuer = std::string(i % 65, 'i');
        e.digits = static_cast<uint8_t>(i % 2 ? 8 : 6);
        // Every fifth account needs the button, so its listed entry carries no code.
        e.button = static_cast<uint8_t>(i % 5 == 0);
        ASSERT_EQ(Add(e), 0x9000) << i;
    }
    size_t parts = 0;
    auto listed = List(1234567890, &parts);
    ASSERT_EQ(listed.size(), 100u);
    EXPECT_GT(parts, 40u);
    for (size_t i = 0; i < listed.size(); ++i) {
        const keysim::OtpAccount& a = key.state.otp.accounts[i];
        EXPECT_EQ(listed[i].name, a.name);
        EXPECT_EQ(listed[i].issuer, a.issuer);
        if (!a.NeedsPress()) {
            // 1234567890 / 30 = 41152263 exactly, the counter for the listing time.
            EXPECT_EQ(listed[i].code, keysim::OathCode(kRfcSeed, false, 41152263, a.digits));
        }
    }
    // Past the last part there is nothing more to give.
    EXPECT_EQ(Sw(key.Send(keysim_host::Apdu(0x80, 0xC5, 0x05, 0x01, Time(59)))), 0x6985);
}

TEST_F(OtpAppletTest, TouchCodesWaitForTheButton) {
    Entry e;
    e.name = "pressed";
    e.button = 1;
    e.secret = kRfcSeed;
    ASSERT_EQ(Add(e), 0x9000);
    e.name = "plain";
    e.button = 0;
    ASSERT_EQ(Add(e), 0x9000);
    // Listing at t = 45 sets the key's time: 45 / 30 gives counter 1 for the touch refresh below.
    List(45);  // the key learns the host's time

    auto now = keysim::Clock::now();
    keysim::Outcome o = TouchRefresh("", "pressed");
    ASSERT_TRUE(o.wait);
    o.wait->Begin(now, std::chrono::seconds(5));
    EXPECT_EQ(o.wait->Status(), keysim::WAIT_STATUS_PRESS);
    // While waiting for a press, a finger is not accepted.
    EXPECT_FALSE(o.wait->Act(keysim::UserAction::FingerGood, now));
    EXPECT_TRUE(o.wait->Act(keysim::UserAction::Press, now));
    ASSERT_TRUE(o.wait->Done());
    // Reply is the code's length byte, the 6 digits, then 9000.
    Bytes code = Text("287082");  // counter 1 of 30-s steps: the time learnt
    code.insert(code.begin(), 6);
    code.insert(code.end(), {0x90, 0x00});
    EXPECT_EQ(o.wait->Reply(), code);

    o = TouchRefresh("", "pressed");
    o.wait->Begin(now, std::chrono::seconds(5));
    // Ticking at 6 s passes the 5 s wait and gives 6FF9; the cancel below gives 6FF8.
    o.wait->Tick(now + std::chrono::seconds(6));
    EXPECT_EQ(o.wait->Reply(), (Bytes{0x6F, 0xF9}));
    o = TouchRefresh("", "pressed");
    o.wait->Begin(now, std::chrono::seconds(5));
    o.wait->Cancel();
    EXPECT_EQ(o.wait->Reply(), (Bytes{0x6F, 0xF8}));

    // A plain refresh of such an account waits for the button too, then
    // gives the entry with the code of the time the host sent.
    o = Start(RefreshCommand("", "pressed", 59));
    ASSERT_TRUE(o.wait);
    o.wait->Begin(now, std::chrono::seconds(5));
    EXPECT_TRUE(o.wait->Act(keysim::UserAction::Press, now));
    ASSERT_TRUE(o.wait->Done());
    EXPECT_EQ(CodeOf(o.wait->Reply()), "287082");  // 30-s step 1 of t = 59
    o = Start(RefreshCommand("", "pressed", 59));
    o.wait->Begin(now, std::chrono::seconds(5));
    o.wait->Tick(now + std::chrono::seconds(6));
    EXPECT_EQ(o.wait->Reply(), (Bytes{0x6F, 0xF9}));

    // An account that needs no press answers at once.
    o = TouchRefresh("", "plain");
    EXPECT_FALSE(o.wait);
    // One length byte, six digits and two status bytes.
    EXPECT_EQ(o.reply.size(), 1u + 6 + 2);
    EXPECT_EQ(Sw(TouchRefresh("", "gone").reply), 0x6A83);
}

TEST_F(OtpAppletTest, TheHotpSlotTakesASeedAndTypesOnAPress) {
    // Seeds the HOTP slot: digits, seed length and seed, sealed with the SharedX IV and sent as P1
    // 00, P2 00.
    auto seed = [&](uint8_t digits, const Bytes& s) {
        Bytes plain = {digits, static_cast<uint8_t>(s.size())};
        plain.insert(plain.end(), s.begin(), s.end());
        Bytes sealed = Seal(key.KeyAgreement(), plain, Iv::SharedX);
        return Sw(key.Send(keysim_host::Apdu(0x80, 0xC5, 0x00, 0x00, sealed)));
    };
    auto vendorInfo = [&] { return keysim::VendorInfoBytes(key.state); };
    // Bit 0x80 of vendor info byte 1 reports whether the slot is configured.
    EXPECT_EQ(vendorInfo()[1] & 0x80, 0);
    ASSERT_EQ(seed(6, kRfcSeed), 0x9000);
    EXPECT_EQ(vendorInfo()[1] & 0x80, 0x80);
    ASSERT_TRUE(keysim::TypeHotpCode(key.state));
    ASSERT_TRUE(keysim::TypeHotpCode(key.state));
    ASSERT_EQ(key.state.hotp.typed.size(), 2u);
    // Each press types the next counter's code: 0, then 1.
    EXPECT_EQ(key.state.hotp.typed[0].code, "755224");
    EXPECT_EQ(key.state.hotp.typed[1].code, "287082");
    EXPECT_TRUE(key.state.hotp.typed[0].enter);

    // 9 digits or a 65-byte seed are refused; 8 digits with a 64-byte seed are accepted.
    EXPECT_EQ(seed(9, kRfcSeed), 0x6A80);
    EXPECT_EQ(seed(8, Bytes(65, 1)), 0x6A80);
    EXPECT_EQ(seed(8, Bytes(64, 1)), 0x9000);
    EXPECT_EQ(key.state.hotp.digits, 8);
    // A seed sealed with the fixed IV of the account writes does not open.
    Bytes wrongIv = Seal(key.KeyAgreement(), {6, 1, 1}, Iv::Fixed);
    EXPECT_EQ(Sw(key.Send(keysim_host::Apdu(0x80, 0xC5, 0x00, 0x00, wrongIv))), 0x6A80);
    // Digits 0 and no seed: deleted; a press then types nothing.
    EXPECT_EQ(seed(0, {}), 0x9000);
    EXPECT_FALSE(key.state.hotp.Configured());
    EXPECT_FALSE(keysim::TypeHotpCode(key.state));
}

TEST_F(OtpAppletTest, InterfaceSettingsAreReportedAtOnceAndRunFromTheNextPlug) {
    // Writes one interface setting (P1 02, P2 item, one value byte); a success replies 00 then
    // 9000.
    auto write = [&](uint8_t item, uint8_t v) {
        return key.Send({0x80, 0xC5, 0x02, item, 0x01, v});
    };
    EXPECT_EQ(write(0x01, 0x02), (Bytes{0x00, 0x90, 0x00}));
    EXPECT_EQ(write(0x02, 0x01), (Bytes{0x00, 0x90, 0x00}));  // auto-enter off
    EXPECT_EQ(write(0x06, 0x01), (Bytes{0x00, 0x90, 0x00}));  // keypad on
    // Values outside each item's range are refused with 6A80.
    for (auto bad :
         {std::pair<uint8_t, uint8_t>{0x01, 0x07}, {0x01, 0x08}, {0x02, 0x02}, {0x06, 0x02}})
        EXPECT_EQ(Sw(write(bad.first, bad.second)), 0x6A80)
            << int(bad.first) << "=" << int(bad.second);
    Bytes info = keysim::VendorInfoBytes(key.state);
    // New settings show in vendor info at once, while activeDisabled stays 0 until the next
    // PowerUp applies them.
    EXPECT_EQ(info[0], 0x02);
    EXPECT_EQ(info[9] & 0x09, 0x08);  // auto-enter off, keypad on
    EXPECT_EQ(key.state.interfaces.activeDisabled, 0);

    key.state.hotp.seed = kRfcSeed;
    EXPECT_TRUE(keysim::TypeHotpCode(key.state));  // still running with the old settings
    EXPECT_TRUE(key.state.hotp.typed.back().enter);
    // After PowerUp with item 01 set to 02, typing fails; after item 01 is set to 01 and the key
    // powered up again, typing works, without Enter and with the keypad.
    keysim::PowerUp(key.state, keysim::Clock::now());
    EXPECT_FALSE(keysim::TypeHotpCode(key.state));  // the keyboard is off now
    EXPECT_EQ(write(0x01, 0x01), (Bytes{0x00, 0x90, 0x00}));
    keysim::PowerUp(key.state, keysim::Clock::now());
    ASSERT_TRUE(keysim::TypeHotpCode(key.state));
    EXPECT_FALSE(key.state.hotp.typed.back().enter);
    EXPECT_TRUE(key.state.hotp.typed.back().keypad);
    // With FIDO off, CTAP commands are refused; the maker's APDUs still work.
    Bytes getInfo = key.Send({0x80, 0xC5, 0x03, 0x00, 0x01, 0x04});
    // A CTAP command is refused with status 0x01 inside an otherwise successful 9000 reply.
    EXPECT_EQ(getInfo, (Bytes{0x01, 0x90, 0x00}));
    EXPECT_EQ(Sw(key.Send({0x80, 0xC5, 0x02, 0x00, 0x0A})), 0x9000);
}

// Two 32-byte challenges must differ, the key keeps the latest one for later authorisation, and Le
// 00 yields 256 bytes plus the status word.
TEST_F(OtpAppletTest, GetChallengeGivesFreshRandomBytes) {
    Bytes a = key.Send({0x00, 0x84, 0x00, 0x00, 0x20});
    Bytes b = key.Send({0x00, 0x84, 0x00, 0x00, 0x20});
    ASSERT_EQ(a.size(), 34u);
    EXPECT_EQ(Sw(a), 0x9000);
    EXPECT_NE(a, b);
    EXPECT_EQ(key.state.vendor.challenge, Body(b));
    EXPECT_EQ(key.Send({0x00, 0x84, 0x00, 0x00, 0x00}).size(), 258u);  // Le 00: 256 bytes
}

}  // namespace
