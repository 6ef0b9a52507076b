// The OTP operations over a scripted port: what goes out, how every reply
// is checked, and the payloads opened by OpenSSL on the key's side.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "LogCapture.h"
#include "OpenSslOtpKey.h"
#include "device/DevConvert.h"
#include "device/DevTypes.h"
#include "device/otp/OtpOps.h"
#include "runtime/KaCommon.h"
#include "runtime/KaLog.h"
#include "runtime/KaWinError.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Appends bytes one by one: GCC 12 misreads a range insert into a vector
// built from a short list as writing out of bounds.
template <typename Range>
void Put(std::vector<uint8_t>* out, const Range& bytes) {
    for (auto b : bytes) out->push_back(static_cast<uint8_t>(b));
}

// Appends the success status 90 00 to the given data, so Ok() is a bare success and Ok({1, 2})
// gives 01 02 90 00.
Bytes Ok(Bytes data = {}) {
    data.push_back(0x90);
    data.push_back(0x00);
    return data;
}
// A status-only reply, high byte first: Sw(0x6A83) gives 6A 83 with no data.
Bytes Sw(uint16_t sw) {
    return {static_cast<uint8_t>(sw >> 8), static_cast<uint8_t>(sw)};
}

// The code ScriptPort returns when the script answers with nothing, unless a test sets failure to
// another value.
constexpr uint32_t kTransportFailure = 0x80100016;

// Answers each APDU with the script; records what was sent. An empty answer
// is a failed exchange, which the port logs, as a manager's port does.
class ScriptPort : public OtpPort {
  public:
    using Script = std::function<Bytes(const Bytes& apdu)>;
    explicit ScriptPort(Script script, bool extended = true)
        : m_script(std::move(script)), m_extended(extended) {}
    // Records the APDU and its secret flag before the script runs, so tests can inspect what went
    // out even when the exchange fails. Any non-empty answer, status bytes included, counts as
    // delivered with result 0; the operations under test read the status themselves.
    uint32_t Exchange(const Bytes& apdu, SecureBytes* reply, bool secret) override {
        sent.push_back(apdu);
        secrets.push_back(secret);
        const Bytes answer = m_script(apdu);
        reply->Clear();
        reply->Append(answer.data(), answer.size());
        if (!reply->empty()) return 0;
        // Only the empty-answer path logs, so a log capture counts exactly one record per failed
        // exchange.
        KA_LOG_RESULT(failure);
        return failure;
    }
    uint32_t Select() override {
        // Counted so tests can tell which operations select before exchanging and which do not.
        ++selects;
        return 0;
    }
    // All three long-APDU capabilities follow the one constructor flag; with false, a long add is
    // refused, as a later test shows.
    bool ExtendedLc() const override { return m_extended; }
    bool ListFirstExtended() const override { return m_extended; }
    bool ListNextExtended() const override { return m_extended; }

    // Public so tests can read the APDUs, secret flags and select count in call order.
    std::vector<Bytes> sent;
    std::vector<bool> secrets;
    int selects = 0;
    uint32_t failure = kTransportFailure;  // what a failed exchange gives

  private:
    Script m_script;
    bool m_extended;
};

// Matches only this exact five-byte request, so scripts can answer it with the test key's point
// and answer everything else differently.
bool IsKeyAgreement(const Bytes& a) {
    return a == Bytes{0x80, 0xC5, 0x01, 0x00, 0x00};
}

// A list entry: kind, algorithm, period, digits, button, issuer, name and,
// when given, the code.
Bytes Entry(uint8_t kind, uint8_t button, const std::string& issuer, const std::string& name,
            const std::string& code = "") {
    // The header is the kind as given, then 0xC1 (read back by the listing test as OTP_ALG_SHA1),
    // the period as two big-endian bytes (00 then 30), 6 digits, the button flag, and the issuer's
    // length.
    Bytes e = {kind, 0xC1, 0x00, 30, 6, button, static_cast<uint8_t>(issuer.size())};
    Put(&e, issuer);
    e.push_back(static_cast<uint8_t>(name.size()));
    Put(&e, name);
    // A length-prefixed code field is added when a code is given, and also for kind 1 without the
    // button. A kind-1 button entry or a kind-0 entry without a code ends after the name.
    if (!code.empty() || (kind == 1 && button != 1)) {
        e.push_back(static_cast<uint8_t>(code.size()));
        Put(&e, code);
    }
    return e;
}

// A fixed clock installed through SetHostTimeSource, so the time inside requests is predictable;
// each test sets g_now before calling.
uint32_t g_now = 0;
uint32_t FixedNow() {
    return g_now;
}

class OtpOps : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(KaCommonInit(), 0u);
        SetHostTimeSource(FixedNow);
    }
    // Undoes SetUp in reverse order: the clock hook is cleared before the common runtime is
    // finalized.
    void TearDown() override {
        SetHostTimeSource(nullptr);
        KaCommonFinal();
    }
};

TEST_F(OtpOps, ListingJoinsPartsAndReadsEachKindOfEntry) {
    g_now = 0x12345678;
    Bytes part1 = Entry(1, 0, "Issuer", "totp", "123456");
    // Setting the top bit of the kind byte marks that another part follows, so the listing sends a
    // second request.
    part1[0] |= 0x80;  // more follows
    const Bytes part2 = Entry(1, 1, "", "pressed");
    Bytes hotp = Entry(0, 0, "x", "hotp");
    Bytes tail = part2;
    Put(&tail, hotp);
    // Byte 3 of the APDU is 0 only on the first request. Every later request gets the tail, which
    // holds the pressed entry and then the counter entry.
    ScriptPort port([&](const Bytes& a) { return a[3] == 0x00 ? Ok(part1) : Ok(tail); });
    auto table = std::make_unique<OtpAccountTable>();
    // Starts at a value the call must overwrite with the real count.
    uint32_t count = 99;
    ASSERT_EQ(OtpEnumAccounts(port, table.get(), &count), 0u);
    ASSERT_EQ(count, 3u);
    EXPECT_EQ(table->count, 3u);
    EXPECT_STREQ(table->records[0].name, "totp");
    EXPECT_STREQ(table->records[0].issuer, "Issuer");
    EXPECT_STREQ(table->records[0].code, "123456");
    EXPECT_EQ(table->records[0].isTotp, 1u);
    EXPECT_EQ(table->records[0].algorithm, OTP_ALG_SHA1);
    EXPECT_EQ(table->records[0].period, 30u);
    // A pressed account carries no code, neither does a counter account.
    EXPECT_STREQ(table->records[1].code, "");
    EXPECT_EQ(table->records[1].buttonRequired, 1u);
    EXPECT_EQ(table->records[2].isTotp, 0u);
    EXPECT_STREQ(table->records[2].name, "hotp");
    // First with 03 and the time, then the next part with the time alone,
    // both with the three-byte Lc; the time is 8 bytes big-endian.
    ASSERT_EQ(port.sent.size(), 2u);
    EXPECT_EQ(port.sent[0], (Bytes{0x80, 0xC5, 0x05, 0x00, 0x00, 0x00, 0x09, 0x03, 0, 0, 0, 0, 0x12,
                                   0x34, 0x56, 0x78}));
    EXPECT_EQ(port.sent[1], (Bytes{0x80, 0xC5, 0x05, 0x01, 0x00, 0x00, 0x08, 0, 0, 0, 0, 0x12, 0x34,
                                   0x56, 0x78}));
    // Codes are live: the listing is never shown whole in the log.
    EXPECT_TRUE(port.secrets[0]);
}

// Each case runs on a fresh port and table. The call index lets a script answer the same request
// differently across retries.
TEST_F(OtpOps, ListingEdges) {
    struct Case {
        const char* what;
        std::function<Bytes(const Bytes&, int call)> script;
        uint32_t result;
        uint32_t count;
    };
    const Bytes one = Entry(0, 0, "", "a");
    Bytes oneMore = one;
    oneMore[0] |= 0x80;
    Bytes cut = Entry(1, 0, "Issuer", "name", "123456");
    // Removing the last three bytes leaves the code's length byte claiming six characters when
    // only three remain.
    cut.resize(cut.size() - 3);
    // For a nonzero result the count pointer is not checked, but the table's count must still
    // match; it is 0 in every failing case.
    const Case cases[] = {
        {"no account", [](const Bytes&, int) { return Sw(0x6A83); }, 0, 0},
        {"a 90 00 without data ends the parts",
         [&](const Bytes& a, int) { return a[3] == 0 ? Ok(oneMore) : Ok(); }, 0, 1},
        {"a truncated entry is an error", [&](const Bytes&, int) { return Ok(cut); },
         DEV_ERR_BAD_REPLY, 0},
        {"a key that always says more is bounded", [&](const Bytes&, int) { return Ok(oneMore); },
         DEV_ERR_BUFFER_TOO_SMALL, 0},
        {"a restart after a failed part keeps nothing of it",
         [&](const Bytes& a, int call) {
             // Call 0 gets one entry with more-follows, call 1 fails, call 2 is a fresh first
             // request and call 3 ends with the same entry. A count of 2 rather than 3 shows the
             // failed attempt's entry was discarded.
             if (a[3] == 0) return Ok(oneMore);
             return call == 1 ? Sw(0x6F00) : Ok(one);
         },
         0, 2},
        {"four failures end the listing with the last",
         [](const Bytes&, int) { return Sw(0x6F00); }, DEV_ERR_CARD_SW | 0x6F00, 0},
    };
    for (const Case& c : cases) {
        int call = 0;
        // call is reset for each case and captured by reference, so it counts the exchanges within
        // one listing.
        ScriptPort port([&](const Bytes& a) { return c.script(a, call++); });
        auto table = std::make_unique<OtpAccountTable>();
        uint32_t count = 77;
        EXPECT_EQ(OtpEnumAccounts(port, table.get(), &count), c.result) << c.what;
        if (c.result == 0) {
            EXPECT_EQ(count, c.count) << c.what;
        }
        EXPECT_EQ(table->count, c.count) << c.what;
    }
    // No account and no count pointer: nothing written through null.
    ScriptPort none([](const Bytes&) { return Sw(0x6A83); });
    // A null table and a null count are accepted when the key reports no account.
    EXPECT_EQ(OtpEnumAccounts(none, nullptr, nullptr), 0u);
}

// 101 entries, each with a 64-character issuer and name (the longest the add checks accept) and an
// 8-digit code. The table keeps the first 100 and the call still succeeds.
TEST_F(OtpOps, ListingOfAHundredLongestEntriesFitsAndTheHundredAndFirstIsDropped) {
    const std::string longest(64, 'n');
    Bytes all;
    for (int i = 0; i < 101; ++i) {
        Bytes e = Entry(1, 0, std::string(64, 'i'), longest, "12345678");
        Put(&all, e);
    }
    // In parts of whole entries, as a key sends them.
    std::vector<Bytes> parts;
    // All entries have the same length, so the total divided by 101 is one entry. Seven entries
    // per part gives fifteen parts, the last holding three.
    const size_t entryLen = all.size() / 101;
    for (size_t at = 0; at < all.size(); at += 7 * entryLen)
        parts.emplace_back(all.begin() + at, all.begin() + std::min(all.size(), at + 7 * entryLen));
    // Every part except the last gets the more-follows bit on its first entry's kind byte.
    for (size_t i = 0; i + 1 < parts.size(); ++i) parts[i][0] |= 0x80;
    size_t next = 0;
    // The script ignores the request and hands out the parts in order.
    ScriptPort port([&](const Bytes&) { return Ok(parts[next++]); });
    auto table = std::make_unique<OtpAccountTable>();
    uint32_t count = 0;
    ASSERT_EQ(OtpEnumAccounts(port, table.get(), &count), 0u);
    EXPECT_EQ(count, 100u);
    EXPECT_EQ(std::string(table->records[99].name), longest);
}

TEST_F(OtpOps, AccountArgumentsAreCheckedBeforeAnythingIsSent) {
    struct Case {
        const char* name;
        const char* issuer;
        const char* secret;
        bool hex;
        uint32_t isTotp, algorithm, period, digits, button;
        uint32_t result;
    };
    const std::string n64(64, 'n'), n65(65, 'n');
    const std::string hex130(130, 'A');
    // 112 base32 characters decode to 70 bytes (112 × 5 / 8).
    const std::string base32Of70(112, 'A');
    // The cases show these limits. Name must be 1 to 64 characters; issuer up to 64, and null is
    // allowed; algorithm 3 is refused while 1 and 2 pass. Period runs 1 to 65535 for time-based
    // accounts, and 0 is allowed for counter accounts. Digits run 4 to 10 and button is 0 or 1.
    // Also refused: lowercase base32, an empty secret, one hex digit, a non-hex digit, and secrets
    // of 65 or 70 bytes.
    const Case cases[] = {
        {n64.c_str(), nullptr, "JBSWY3DP", false, 1, 1, 30, 6, 0, 0},
        {n65.c_str(), "", "JBSWY3DP", false, 1, 1, 30, 6, 0, DEV_ERR_BAD_PARAM},
        {"", "", "JBSWY3DP", false, 1, 1, 30, 6, 0, DEV_ERR_BAD_PARAM},
        {"a", n65.c_str(), "JBSWY3DP", false, 1, 1, 30, 6, 0, DEV_ERR_BAD_PARAM},
        {"a", "", "JBSWY3DP", false, 1, 3, 30, 6, 0, DEV_ERR_BAD_PARAM},
        {"a", "", "JBSWY3DP", false, 1, 2, 65535, 4, 0, 0},
        {"a", "", "JBSWY3DP", false, 1, 2, 65536, 6, 0, DEV_ERR_BAD_PARAM},
        {"a", "", "JBSWY3DP", false, 1, 1, 0, 6, 0, DEV_ERR_BAD_PARAM},
        {"a", "", "JBSWY3DP", false, 0, 1, 0, 6, 0, 0},
        {"a", "", "JBSWY3DP", false, 1, 1, 30, 10, 1, 0},
        {"a", "", "JBSWY3DP", false, 1, 1, 30, 3, 0, DEV_ERR_BAD_PARAM},
        {"a", "", "JBSWY3DP", false, 1, 1, 30, 11, 0, DEV_ERR_BAD_PARAM},
        {"a", "", "JBSWY3DP", false, 1, 1, 30, 6, 2, DEV_ERR_BAD_PARAM},
        {"a", "", "A", true, 1, 1, 30, 6, 0, DEV_ERR_BAD_PARAM},
        {"a", "", "ABC", true, 1, 1, 30, 6, 0, 0},
        {"a", "", "0G", true, 1, 1, 30, 6, 0, DEV_ERR_BAD_PARAM},
        {"a", "", hex130.c_str(), true, 1, 1, 30, 6, 0, DEV_ERR_BAD_PARAM},
        {"a", "", "", false, 1, 1, 30, 6, 0, DEV_ERR_BAD_PARAM},
        {"a", "", "jbswy3dp", false, 1, 1, 30, 6, 0, DEV_ERR_BAD_PARAM},
        {"a", "", base32Of70.c_str(), false, 1, 1, 30, 6, 0, DEV_ERR_BAD_PARAM},
    };
    OpenSslOtpKey key;
    for (const Case& c : cases) {
        // A fresh port per case keeps the sent counts from accumulating.
        ScriptPort port([&](const Bytes& a) { return IsKeyAgreement(a) ? Ok(key.Point()) : Ok(); });
        const OtpAccountSpec spec{c.name,   c.issuer, c.isTotp, c.algorithm,
                                  c.period, c.digits, c.button};
        EXPECT_EQ(OtpAddAccountText(port, spec, c.secret, c.hex), c.result)
            << c.name << " " << c.secret;
        // A refused spec sends nothing; a good one sends exactly two APDUs, the key agreement and
        // the write.
        EXPECT_EQ(port.sent.size(), c.result == 0 ? 2u : 0u) << c.secret;
    }
}

// OpenSSL, as the key, opens what the host wrote and finds the entry.
TEST_F(OtpOps, OpenSslOpensTheAddAndDeletePayloads) {
    OpenSslOtpKey key;
    const std::string issuer(64, 'I'), name(64, 'N');
    Bytes secret(64);
    std::string hex;
    for (size_t i = 0; i < secret.size(); ++i) {
        // A non-repeating byte pattern (i * 7 + 3), also written out as lowercase hex for the text
        // API.
        secret[i] = static_cast<uint8_t>(i * 7 + 3);
        char two[3];
        std::snprintf(two, sizeof(two), "%02x", secret[i]);
        hex += two;
    }
    ScriptPort port([&](const Bytes& a) { return IsKeyAgreement(a) ? Ok(key.Point()) : Ok(); });
    const OtpAccountSpec spec{name.c_str(), issuer.c_str(), 1, 2, 60, 8, 1};
    ASSERT_EQ(OtpAddAccountText(port, spec, hex.c_str(), true), 0u);
    ASSERT_EQ(port.sent.size(), 2u);
    const Bytes& write = port.sent[1];
    // The longest entry, 6 + 65 + 65 + 65 bytes, pads to 208: with the host's
    // point 272 bytes, more than a one-byte Lc holds.
    ASSERT_EQ(Bytes(write.begin(), write.begin() + 7),
              (Bytes{0x80, 0xC5, 0x05, 0x02, 0x00, 0x01, 272 - 256}));
    // The same IV opens both the add payload and the delete payload below.
    const Bytes iv = {0x3f, 0x7e, 0x0b, 0x9c, 0x52, 0xa1, 0xd8, 0x46,
                      0xe0, 0xc5, 0x7b, 0x93, 0xa1, 0xf2, 0x84, 0x6d};
    // The expected plaintext is the header in Entry's layout, with 0xC2, period 60, 8 digits and
    // button 1. After it come the length-prefixed issuer, name and 64-byte secret.
    Bytes expected = {1, 0xC2, 0, 60, 8, 1, 64};
    Put(&expected, issuer);
    expected.push_back(64);
    Put(&expected, name);
    expected.push_back(static_cast<uint8_t>(secret.size()));
    Put(&expected, secret);
    EXPECT_EQ(key.Open(Bytes(write.begin() + 7, write.end()), iv), expected);

    // The delete: six zero bytes, the names and an empty secret.
    ScriptPort del([&](const Bytes& a) { return IsKeyAgreement(a) ? Ok(key.Point()) : Ok(); });
    ASSERT_EQ(OtpDeleteAccount(del, "acct", nullptr), 0u);
    const Bytes& d = del.sent[1];
    // A one-byte Lc of 80 holds this payload, so the short delete needs no long form.
    ASSERT_EQ(d[4], 64 + 16);
    // The null issuer comes out as a zero length byte, and the trailing zero is the empty secret's
    // length.
    EXPECT_EQ(key.Open(Bytes(d.begin() + 5, d.end()), iv),
              (Bytes{0, 0, 0, 0, 0, 0, 0, 4, 'a', 'c', 'c', 't', 0}));
}

TEST_F(OtpOps, ALongAddWithoutLongApdusIsRefusedAndAShortOneUsesOneByte) {
    OpenSslOtpKey key;
    const std::string longName(64, 'N'), longIssuer(64, 'I');
    ScriptPort t0([&](const Bytes& a) { return IsKeyAgreement(a) ? Ok(key.Point()) : Ok(); },
                  false);
    const OtpAccountSpec big{longName.c_str(), longIssuer.c_str(), 1, 1, 30, 6, 0};
    const std::string secret64(128, 'A');  // 64 bytes in hex
    // The long entry would need the three-byte Lc, so with the flag off the add is refused before
    // even the key agreement is sent.
    EXPECT_EQ(OtpAddAccountText(t0, big, secret64.c_str(), true), DEV_ERR_BAD_PARAM);
    EXPECT_TRUE(t0.sent.empty());
    const OtpAccountSpec small{"n", "i", 1, 1, 30, 6, 0};
    ASSERT_EQ(OtpAddAccountText(t0, small, "JBSWY3DPEHPK3PXP", false), 0u);
    // Lc 96 fits in one byte, and the APDU is the five header bytes plus exactly that payload,
    // with nothing after it.
    EXPECT_EQ(t0.sent[1][4], 64 + 32);
    EXPECT_EQ(t0.sent[1].size(), 5u + 64 + 32);
}

TEST_F(OtpOps, KeyAgreementNeedsTheKeysPointAndNineThousand) {
    OpenSslOtpKey key;
    const OtpAccountSpec spec{"n", "", 1, 1, 30, 6, 0};
    struct Case {
        Bytes reply;
        uint32_t result;
    };
    // A point one byte short under a good status is a malformed reply.
    Bytes shortPoint = key.Point();
    shortPoint.pop_back();
    const Case cases[] = {{Sw(0x6985), DEV_ERR_CARD_SW | 0x6985},
                          {Ok(shortPoint), DEV_ERR_BAD_REPLY},
                          {[&] {
                               // A full point followed by a refusal status: the status wins and
                               // gives DEV_ERR_CARD_SW | 0x6A80.
                               Bytes b = key.Point();
                               b.push_back(0x6A);
                               b.push_back(0x80);
                               return b;
                           }(),
                           DEV_ERR_CARD_SW | 0x6A80}};
    for (const Case& c : cases) {
        ScriptPort port([&](const Bytes&) { return c.reply; });
        LogCapture log;
        EXPECT_EQ(OtpAddAccountText(port, spec, "JBSWY3DP", false), c.result);
        // Every case stops after the key agreement, so exactly one APDU goes out.
        EXPECT_EQ(port.sent.size(), 1u);
        // The refusal is logged once, not again by each layer it passes.
        EXPECT_EQ(log.ResultRecords(c.result), 1u);
    }
}

TEST_F(OtpOps, RefreshAsksForTheNextPeriodWithUnderSixSecondsLeft) {
    struct Case {
        uint32_t now;
        uint32_t sentTime;
    };
    // Period 30: 4 seconds left asks for the next period, 6 for this one.
    const Case cases[] = {{1000 * 30 + 26, 1000 * 30 + 56}, {1000 * 30 + 24, 1000 * 30 + 24}};
    for (const Case& c : cases) {
        g_now = c.now;
        ScriptPort port([](const Bytes&) { return Ok(Entry(1, 0, "i", "n", "287082")); });
        char code[18] = {};
        ASSERT_EQ(OtpRefreshToken(port, "n", "i", 30, code), 0u);
        EXPECT_STREQ(code, "287082");
        const Bytes& a = port.sent[0];
        // 80 C5 05 00, Lc 11 + Li + Ln, 01, the time, issuer and name.
        ASSERT_EQ(a.size(), 5u + 13);
        EXPECT_EQ(a[4], 13);
        EXPECT_EQ(a[5], 0x01);
        // The time field is eight bytes at a[6] to a[13]; only its low four bytes are read here.
        const uint32_t t = static_cast<uint32_t>(a[10]) << 24 | a[11] << 16 | a[12] << 8 | a[13];
        EXPECT_EQ(t, c.sentTime);
        EXPECT_EQ(Bytes(a.begin() + 14, a.end()), (Bytes{1, 'i', 1, 'n'}));
        EXPECT_TRUE(port.secrets[0]);
    }
    // A period of 0 is refused before anything is sent.
    ScriptPort none([](const Bytes&) { return Ok(); });
    char code[18] = {};
    EXPECT_EQ(OtpRefreshToken(none, "n", "i", 0, code), DEV_ERR_BAD_PARAM);
    EXPECT_TRUE(none.sent.empty());
}

TEST_F(OtpOps, TouchCodesAreBoundedByTheirField) {
    struct Case {
        Bytes reply;
        uint32_t result;
        std::string code;
    };
    const std::string forty(40, '7');
    Bytes longCode = {40};
    Put(&longCode, forty);
    // A length byte beyond the data (9 with two digits) or no data at all is a bad reply. A
    // 40-character code is cut to 17 characters and still succeeds, and refusals leave the code
    // empty.
    const Case cases[] = {
        {Ok({6, '1', '2', '3', '4', '5', '6'}), 0, "123456"},
        {Ok(longCode), 0, std::string(17, '7')},
        {Ok({9, '1', '2'}), DEV_ERR_BAD_REPLY, ""},
        {Ok(), DEV_ERR_BAD_REPLY, ""},
        {Sw(0x6FF9), DEV_ERR_CARD_SW | 0x6FF9, ""},
        {Sw(0x6FF8), DEV_ERR_CARD_SW | 0x6FF8, ""},
    };
    for (const Case& c : cases) {
        ScriptPort port([&](const Bytes&) { return c.reply; });
        char code[24];
        // Fills the buffer with 'X' behind a leading NUL, so any write past the 17 characters and
        // their terminator shows up.
        std::memset(code, 'X', sizeof(code));
        code[0] = '\0';
        EXPECT_EQ(OtpRefreshTouchToken(port, "n", "", code), c.result);
        EXPECT_EQ(std::string(code), c.code);
        EXPECT_EQ(code[18], 'X');  // never past 17 characters and the NUL
        // A touch request carries an all-zero time and the empty issuer as a single zero length
        // byte.
        EXPECT_EQ(port.sent[0],
                  (Bytes{0x80, 0xC5, 0x05, 0x00, 12, 0x02, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 'n'}));
    }
}

TEST_F(OtpOps, UsageAndReset) {
    struct Case {
        Bytes reply;
        uint32_t result;
        uint32_t total, used;
    };
    // The reply holds used and then total, each two bytes big-endian: 00 07 00 64 gives used 7 and
    // total 100. Every other outcome still sets total to 50 and leaves used untouched, and a 6D00
    // refusal counts as success.
    const Case cases[] = {
        {Ok({0x00, 0x07, 0x00, 0x64}), 0, 100, 7},
        {Sw(0x6D00), 0, 50, 12345},
        {Ok({0x00}), DEV_ERR_BAD_REPLY, 50, 12345},
        {{}, 0x80100016, 50, 12345},
    };
    for (const Case& c : cases) {
        ScriptPort port([&](const Bytes&) { return c.reply; });
        uint32_t total = 0, used = 12345;
        EXPECT_EQ(OtpGetUsage(port, &total, &used), c.result);
        EXPECT_EQ(total, c.total);
        EXPECT_EQ(used, c.used);
        EXPECT_EQ(port.sent[0], (Bytes{0x80, 0xC5, 0x05, 0x03, 0x01, 0x00}));
        // Usage is asked without a select, while the reset below selects exactly once.
        EXPECT_EQ(port.selects, 0);
    }
    ScriptPort reset([](const Bytes&) { return Ok(); });
    EXPECT_EQ(OtpResetAccounts(reset), 0u);
    EXPECT_EQ(reset.sent[0], (Bytes{0x80, 0xC5, 0x05, 0x02, 0x00}));
    EXPECT_EQ(reset.selects, 1);
}

TEST_F(OtpOps, HotpSeedWriteOpensWithOpenSslUnderTheSharedXIv) {
    OpenSslOtpKey key;
    struct Case {
        Bytes seed;
        uint32_t digits;
        uint8_t lc;
    };
    // Lc grows with the seed: 144 for a 64-byte seed, 96 for 20 bytes, and 80 even for an empty
    // seed.
    const Case cases[] = {{Bytes(64, 0x5A), 8, 144}, {Bytes(20, 0x11), 6, 64 + 32}, {{}, 0, 80}};
    for (const Case& c : cases) {
        ScriptPort port([&](const Bytes& a) { return IsKeyAgreement(a) ? Ok(key.Point()) : Ok(); });
        ASSERT_EQ(
            HotpWriteSeed(port, c.seed.data(), static_cast<uint32_t>(c.seed.size()), c.digits), 0u);
        const Bytes& w = port.sent[1];
        EXPECT_EQ(Bytes(w.begin(), w.begin() + 5), (Bytes{0x80, 0xC5, 0x00, 0x00, c.lc}));
        Bytes expected = {static_cast<uint8_t>(c.digits), static_cast<uint8_t>(c.seed.size())};
        Put(&expected, c.seed);
        // The plaintext is the digits byte, the seed length and the seed, opened here with an
        // empty IV.
        EXPECT_EQ(key.Open(Bytes(w.begin() + 5, w.end()), {}), expected);
    }
    ScriptPort none([](const Bytes&) { return Ok(); });
    const Bytes big(65, 1);
    // A 65-byte seed is refused with nothing sent.
    EXPECT_EQ(HotpWriteSeed(none, big.data(), 65, 6), DEV_ERR_BAD_PARAM);
    EXPECT_TRUE(none.sent.empty());
}

TEST_F(OtpOps, DeviceRandomTakesOnlyAWholeGoodReply) {
    const Bytes random(32, 0xA7);
    struct Case {
        Bytes reply;
        uint32_t result;
    };
    const Case cases[] = {{Ok(random), 0},
                          {Sw(0x6D00), DEV_ERR_CARD_SW | 0x6D00},
                          {Ok(Bytes(31, 0xA7)), DEV_ERR_BAD_REPLY},
                          {Ok(Bytes(40, 0xA7)), DEV_ERR_BAD_REPLY}};
    for (const Case& c : cases) {
        ScriptPort port([&](const Bytes&) { return c.reply; });
        uint8_t out[32] = {};
        EXPECT_EQ(DeviceRandom(port, out, 32), c.result);
        // The output is written only for a whole good reply; a short or long reply leaves all 32
        // bytes at zero.
        EXPECT_EQ(Bytes(out, out + 32), c.result == 0 ? random : Bytes(32, 0));
        EXPECT_EQ(port.sent[0], (Bytes{0x00, 0x84, 0x00, 0x00, 0x20}));
        EXPECT_TRUE(port.secrets[0]);
    }
    char text[256];
    uint32_t len = 0;
    // The 32 random bytes become 56 characters of text, the last four of them '='.
    ASSERT_EQ(SeedTextFromRandom(random.data(), text, &len), 0u);
    EXPECT_EQ(len, 56u);
    EXPECT_EQ(std::string(text).substr(52), "====");
}

// Each failure is logged once: a failed exchange by the port (as a
// manager's port does), a refusal by the step that reads it, and never again
// on the way up. The listing tries again after a failure, so a key that
// keeps failing leaves one record per attempt; a key gone from under the
// handle is not tried again.
TEST_F(OtpOps, EachFailureIsLoggedOnce) {
    OpenSslOtpKey key;
    const OtpAccountSpec spec{"n", "i", 1, 1, 30, 6, 0};
    const Bytes seed(20, 0x31);
    uint8_t random[32];
    char code[OTP_CODE_MAX + 1];
    uint32_t count = 0, total = 0, used = 0;
    const auto refuse = [](const Bytes&) { return Sw(0x6F00); };
    const auto fail = [](const Bytes&) { return Bytes{}; };
    // The key agreement answered, the write that follows refused.
    const auto refuseWrite = [&](const Bytes& a) {
        return IsKeyAgreement(a) ? Ok(key.Point()) : Sw(0x6A80);
    };
    struct Case {
        const char* what;
        std::function<uint32_t(OtpPort&)> call;
        std::function<Bytes(const Bytes&)> script;
        uint32_t failure;  // what a failed exchange gives
        uint32_t result;
        size_t records;  // of the result's code
    };
    constexpr uint32_t kRefused = DEV_ERR_CARD_SW | 0x6F00;
    constexpr uint32_t kWriteRefused = DEV_ERR_CARD_SW | 0x6A80;
    constexpr uint32_t kGone = KA_ERROR_DEVICE_NOT_CONNECTED;
    // Each lambda runs one operation into shared out-variables, so a single table can drive every
    // operation through the same checks.
    const auto list = [&](OtpPort& p) { return OtpEnumAccounts(p, nullptr, &count); };
    const auto add = [&](OtpPort& p) { return OtpAddAccountText(p, spec, "JBSWY3DP", false); };
    const auto remove = [&](OtpPort& p) { return OtpDeleteAccount(p, "n", "i"); };
    const auto refresh = [&](OtpPort& p) { return OtpRefreshToken(p, "n", "i", 30, code); };
    const auto touch = [&](OtpPort& p) { return OtpRefreshTouchToken(p, "n", "i", code); };
    const auto reset = [&](OtpPort& p) { return OtpResetAccounts(p); };
    const auto usage = [&](OtpPort& p) { return OtpGetUsage(p, &total, &used); };
    const auto writeSeed = [&](OtpPort& p) {
        return HotpWriteSeed(p, seed.data(), static_cast<uint32_t>(seed.size()), 6);
    };
    const auto randomBytes = [&](OtpPort& p) { return DeviceRandom(p, random, 32); };
    const Case cases[] = {
        {"listing refused", list, refuse, kTransportFailure, kRefused, 4},
        {"listing failed", list, fail, kTransportFailure, kTransportFailure, 4},
        {"listing on a gone key", list, fail, kGone, kGone, 1},
        {"add, agreement refused", add, refuse, kTransportFailure, kRefused, 1},
        {"add, write refused", add, refuseWrite, kTransportFailure, kWriteRefused, 1},
        {"add failed", add, fail, kTransportFailure, kTransportFailure, 1},
        {"delete, write refused", remove, refuseWrite, kTransportFailure, kWriteRefused, 1},
        {"delete failed", remove, fail, kGone, kGone, 1},
        {"code refused", refresh, refuse, kTransportFailure, kRefused, 1},
        {"code failed", refresh, fail, kGone, kGone, 1},
        {"touch code refused", touch, refuse, kTransportFailure, kRefused, 1},
        {"touch code failed", touch, fail, kGone, kGone, 1},
        {"reset refused", reset, refuse, kTransportFailure, kRefused, 1},
        {"reset failed", reset, fail, kGone, kGone, 1},
        {"usage failed", usage, fail, kGone, kGone, 1},
        {"seed write refused", writeSeed, refuseWrite, kTransportFailure, kWriteRefused, 1},
        {"seed write failed", writeSeed, fail, kGone, kGone, 1},
        {"random bytes refused", randomBytes, refuse, kTransportFailure, kRefused, 1},
        {"random bytes failed", randomBytes, fail, kGone, kGone, 1},
    };
    for (const Case& c : cases) {
        ScriptPort port(c.script);
        // The port's failure code decides whether an empty answer reads as a transport failure or
        // as a key gone from under the handle.
        port.failure = c.failure;
        LogCapture log;
        EXPECT_EQ(c.call(port), c.result) << c.what;
        EXPECT_EQ(log.ResultRecords(c.result), c.records) << c.what;
    }
    // A usage the key refuses is no failure: the usual capacity, nothing logged.
    ScriptPort refusing(refuse);
    LogCapture log;
    EXPECT_EQ(OtpGetUsage(refusing, &total, &used), 0u);
    // The refused usage still reports the usual capacity of 50, the same value the usage table
    // shows.
    EXPECT_EQ(total, 50u);
    EXPECT_EQ(log.ResultRecords(kRefused), 0u);
}

}  // namespace
