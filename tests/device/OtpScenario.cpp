/*
 * Drives the OTP accounts, the HOTP slot and the interface settings through the device API while a
 * fake host clock is installed. Each scenario opens a Session, which builds the common runtime and
 * routes host time to g_now. The scenarios set g_now before each code-producing call, so the
 * expected codes are fixed RFC test vectors. Writes are checked by searching the key's JSON dump
 * and by reading its state through WithState.
 */
#include "OtpScenario.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "device/DevApi.h"
#include "device/DevConvert.h"
#include "device/DevHandleMap.h"
#include "device/OtpAccount.h"
#include "runtime/KaCommon.h"

namespace {

using namespace std::chrono_literals;

// RFC 6238 appendix B seeds (as hex) and RFC 4226 appendix D's.
const char kSeedSha1Hex[] = "3132333435363738393031323334353637383930";
const char kSeedSha256Hex[] = "3132333435363738393031323334353637383930313233343536373839303132";
const char kSeedSha1Base32[] = "GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ";

// Handed to SetHostTimeSource by Session, so every host time the device code reads is this value
// until the destructor removes it.
std::atomic<uint32_t> g_now{59};
uint32_t Now() {
    return g_now.load();
}

// Runs with the curve groups built and a fixed host clock.
struct Session {
    // The destructor clears the time source before KaCommonFinal, the reverse of the constructor,
    // so no later code reads the clock of a finished scenario.
    Session() {
        EXPECT_EQ(KaCommonInit(), 0u);
        SetHostTimeSource(Now);
    }
    ~Session() {
        SetHostTimeSource(nullptr);
        KaCommonFinal();
    }
};

// Builds the prefix of an account's JSON object, ending at "button" without closing it. A find
// matches only if the dump lists the fields in this exact order; kind is 1 for TOTP and 0
// otherwise.
std::string JsonAccountHead(const std::string& name, const std::string& issuer, bool totp,
                            bool sha256, int period, int digits, bool button) {
    return "{\"name\":\"" + name + "\",\"issuer\":\"" + issuer +
           "\",\"kind\":" + (totp ? "1" : "0") + ",\"totp\":" + (totp ? "true" : "false") +
           ",\"algorithm\":\"" + (sha256 ? "sha256" : "sha1") +
           "\",\"period\":" + std::to_string(period) + ",\"digits\":" + std::to_string(digits) +
           ",\"button\":" + (button ? "true" : "false");
}

// Reads the stored secret under the key's state lock. The last account with that name wins, and
// the result is empty when there is none.
std::vector<uint8_t> Secret(keysim::SimKey& key, const std::string& name) {
    std::vector<uint8_t> secret;
    key.WithState([&](keysim::KeyState& s) {
        for (const auto& a : s.otp.accounts)
            if (a.name == name) secret = a.secret;
    });
    return secret;
}

// Linear scan over the first count records; it returns nullptr when no name matches.
const OtpAccountRecord* Find(const OtpAccountTable& t, const std::string& name) {
    for (uint32_t i = 0; i < t.count; ++i)
        if (name == t.records[i].name) return &t.records[i];
    return nullptr;
}

}  // namespace

void RunOtpAccountScenario(uint32_t h, keysim::SimKey& key) {
    Session session;
    const std::string issuer64(64, 'I'), name64(64, 'N');
    // name, issuer, secret, hex, totp, algorithm, period, digits, button
    ASSERT_EQ(OTPAddAccount(h, "rfc-sha1", "RFC 6238", kSeedSha1Hex, 1, 1, 1, 30, 8, 0), 0u);
    ASSERT_EQ(OTPAddAccount(h, "rfc-sha256", issuer64.c_str(), kSeedSha256Hex, 1, 1, 2, 30, 8, 0),
              0u);
    // A Base32 secret (hex flag 0) with a null issuer. The checks below expect it stored as issuer
    // "" and as the same 20 bytes as the hex seed.
    ASSERT_EQ(OTPAddAccount(h, name64.c_str(), nullptr, kSeedSha1Base32, 0, 1, 1, 60, 6, 0), 0u);
    ASSERT_EQ(OTPAddAccount(h, "pressed", "Issuer", kSeedSha1Hex, 1, 1, 1, 30, 6, 1), 0u);
    ASSERT_EQ(OTPAddAccount(h, "counter", "Issuer", kSeedSha1Hex, 1, 0, 1, 30, 6, 0), 0u);
    ASSERT_EQ(OTPAddAccount(h, "extra", "", kSeedSha256Hex, 1, 1, 2, 60, 6, 0), 0u);

    // The key holds what was given, secret and all.
    const std::string json = key.DumpJson();
    EXPECT_NE(json.find(JsonAccountHead("rfc-sha1", "RFC 6238", true, false, 30, 8, false)),
              std::string::npos);
    EXPECT_NE(json.find(JsonAccountHead("rfc-sha256", issuer64, true, true, 30, 8, false)),
              std::string::npos);
    EXPECT_NE(json.find(JsonAccountHead(name64, "", true, false, 60, 6, false)), std::string::npos);
    EXPECT_NE(json.find(JsonAccountHead("pressed", "Issuer", true, false, 30, 6, true)),
              std::string::npos);
    // The counter account shows kind 0 and totp false even though its other fields match a TOTP
    // one.
    EXPECT_NE(json.find(JsonAccountHead("counter", "Issuer", false, false, 30, 6, false)),
              std::string::npos);
    const std::vector<uint8_t> rfcSeed = {'1', '2', '3', '4', '5', '6', '7', '8', '9', '0',
                                          '1', '2', '3', '4', '5', '6', '7', '8', '9', '0'};
    EXPECT_EQ(Secret(key, "rfc-sha1"), rfcSeed);
    EXPECT_EQ(Secret(key, name64), rfcSeed);

    // The listing at T = 59 shows the RFC 6238 codes; the 60-second account
    // is at counter 0, RFC 4226's first code.
    g_now = 59;
    auto table = std::make_unique<OtpAccountTable>();
    uint32_t count = 0;
    ASSERT_EQ(OTPEnumAccount(h, table.get(), &count), 0u);
    ASSERT_EQ(count, 6u);
    ASSERT_NE(Find(*table, "rfc-sha1"), nullptr);
    // At T = 59 a 30-second period gives counter 59 / 30 = 1, the time step of RFC 6238's first
    // vector.
    EXPECT_STREQ(Find(*table, "rfc-sha1")->code, "94287082");
    EXPECT_STREQ(Find(*table, "rfc-sha256")->code, "46119246");
    EXPECT_STREQ(Find(*table, "rfc-sha256")->issuer, issuer64.c_str());
    EXPECT_EQ(Find(*table, "rfc-sha256")->algorithm, OTP_ALG_SHA256);
    ASSERT_NE(Find(*table, name64), nullptr);
    // With a 60-second period, 59 / 60 = 0, so this is the HOTP counter-0 code, cut to 6 digits.
    EXPECT_STREQ(Find(*table, name64)->code, "755224");
    EXPECT_EQ(Find(*table, name64)->period, 60u);
    // Accounts that need a button press, and counter-based ones, come back listed with an empty
    // code.
    EXPECT_STREQ(Find(*table, "pressed")->code, "");
    EXPECT_EQ(Find(*table, "pressed")->buttonRequired, 1u);
    EXPECT_STREQ(Find(*table, "counter")->code, "");
    EXPECT_EQ(Find(*table, "counter")->isTotp, 0u);

    // Refresh: with 29 seconds left, this period's code; with 1 left, the
    // next period's (T = 1111111079 asks for 1111111109's code).
    char code[18] = {};
    // 1111111111 = 37037037 × 30 + 1, so 29 seconds remain and the code is that of counter
    // 37037037.
    g_now = 1111111111;
    ASSERT_EQ(OTPRefreshToken(h, "rfc-sha1", "RFC 6238", 30, code), 0u);
    EXPECT_STREQ(code, "14050471");
    std::memset(code, 0, sizeof(code));
    ASSERT_EQ(OTPRefreshToken(h, "rfc-sha256", issuer64.c_str(), 30, code), 0u);
    EXPECT_STREQ(code, "67062674");
    std::memset(code, 0, sizeof(code));
    // 1111111079 = 37037035 × 30 + 29, so 1 second remains; the code moves to counter 37037036,
    // the same as T = 1111111109.
    g_now = 1111111079;
    ASSERT_EQ(OTPRefreshToken(h, "rfc-sha1", "RFC 6238", 30, code), 0u);
    EXPECT_STREQ(code, "07081804");
    EXPECT_EQ(OTPRefreshToken(h, "rfc-sha1", "RFC 6238", 0, code), DEV_ERR_BAD_PARAM);

    // A touch refresh waits for the button; without a press it times out.
    key.SetTouchTimeout(10s);
    std::memset(code, 0, sizeof(code));
    // The refresh blocks until the button is pressed, so it runs on another thread. The loop keeps
    // pressing every 10 ms, about 4 s in all, until the key takes the press, that is, once it is
    // waiting.
    auto touched = std::async(std::launch::async,
                              [&] { return OTPRefreshTouchToken(h, "pressed", "Issuer", code); });
    bool pressed = false;
    for (int i = 0; i < 400 && !pressed; ++i) {
        pressed = key.Act(keysim::UserAction::Press);
        if (!pressed) std::this_thread::sleep_for(10ms);
    }
    EXPECT_TRUE(pressed);
    EXPECT_EQ(touched.get(), 0u);
    EXPECT_EQ(std::strlen(code), 6u);
    key.SetTouchTimeout(200ms);
    std::memset(code, 0, sizeof(code));
    // With a 200 ms timeout and no press, the call fails with the key's status word and leaves
    // code untouched.
    EXPECT_EQ(OTPRefreshTouchToken(h, "pressed", "Issuer", code), DEV_ERR_CARD_SW | 0x6FF9);
    EXPECT_STREQ(code, "");

    // Delete one, read the usage, erase all.
    ASSERT_EQ(OTPDeleteAccount(h, "extra", ""), 0u);
    EXPECT_EQ(key.DumpJson().find("\"name\":\"extra\""), std::string::npos);
    uint32_t total = 0, used = 0;
    ASSERT_EQ(OTPEnumAccount(h, table.get(), &count), 0u);
    ASSERT_EQ(OTPGetUsage(h, &total, &used), 0u);
    // Six accounts minus "extra" leaves 5 in use; this key reports room for 50.
    EXPECT_EQ(used, 5u);
    EXPECT_EQ(total, 50u);
    // A second delete of the same account fails with the key's status word, since it no longer
    // exists.
    EXPECT_EQ(OTPDeleteAccount(h, "extra", ""), DEV_ERR_CARD_SW | 0x6A83);
}

void RunHundredAccounts(uint32_t h, keysim::SimKey& key) {
    Session session;
    key.WithState([](keysim::KeyState& s) { s.otp.capacity = 100; });
    const std::string issuer(64, 'i');
    for (int i = 0; i < 100; ++i) {
        // 61 'n' plus the three digits of 100 to 199 gives 100 distinct names of 64 characters
        // each.
        std::string name = std::string(61, 'n') + std::to_string(100 + i);
        ASSERT_EQ(OTPAddAccount(h, name.c_str(), issuer.c_str(), kSeedSha1Hex, 1, 1, 1, 30, 8, 0),
                  0u)
            << i;
    }
    // The 101st add, on a key whose capacity was set to 100, is refused.
    EXPECT_EQ(OTPAddAccount(h, "one too many", "", kSeedSha1Hex, 1, 1, 1, 30, 8, 0),
              DEV_ERR_CARD_SW | 0x6A84);
    g_now = 59;
    auto table = std::make_unique<OtpAccountTable>();
    uint32_t count = 0;
    ASSERT_EQ(OTPEnumAccount(h, table.get(), &count), 0u);
    ASSERT_EQ(count, 100u);
    // All 100 accounts share the seed, algorithm, period and digits, so each shows the T = 59
    // code.
    for (uint32_t i = 0; i < count; ++i) EXPECT_STREQ(table->records[i].code, "94287082");
    uint32_t total = 0, used = 0;
    ASSERT_EQ(OTPGetUsage(h, &total, &used), 0u);
    EXPECT_EQ(total, 100u);
    EXPECT_EQ(used, 100u);
    // Erasing all has no device API call of its own: the manager's slot.
    auto entry = DevHandleMap::Instance().Find(h);
    ASSERT_NE(entry, nullptr);
    ASSERT_EQ(entry->manager->OTPReset(entry->rec), 0u);
    EXPECT_NE(key.DumpJson().find("\"used\":0,"), std::string::npos);
}

void RunHotpScenario(uint32_t h, keysim::SimKey& key) {
    Session session;
    char text[256] = {};
    uint32_t len = 0;
    ASSERT_EQ(OTPGenerateSeed(h, text, &len), 0u);
    EXPECT_EQ(len, 56u);
    // The seed comes back as Base32 text of 56 characters whose last four are padding.
    EXPECT_EQ(std::string(text).substr(52), "====");

    ASSERT_EQ(OTPWriteHotpSeed(h, kSeedSha1Hex, sizeof(kSeedSha1Hex) - 1, 1, 6), 0u);
    std::string json = key.DumpJson();
    EXPECT_NE(json.find("\"hotp\":{\"configured\":true"), std::string::npos);
    EXPECT_NE(json.find("\"digits\":6,\"counter\":0"), std::string::npos);
    std::vector<uint8_t> seed;
    key.WithState([&](keysim::KeyState& s) { seed = s.hotp.seed; });
    EXPECT_EQ(std::string(seed.begin(), seed.end()), "12345678901234567890");
    // A press types RFC 4226's codes in turn.
    EXPECT_TRUE(key.Press());
    // Each press advances the counter, typing counter 0's code and then counter 1's.
    EXPECT_TRUE(key.Press());
    json = key.DumpJson();
    EXPECT_NE(json.find("{\"code\":\"755224\""), std::string::npos);
    EXPECT_NE(json.find("{\"code\":\"287082\""), std::string::npos);

    // The same seed in Base32, 8 digits, then deleted.
    ASSERT_EQ(OTPWriteHotpSeedBase32(h, kSeedSha1Base32, sizeof(kSeedSha1Base32) - 1, 8), 0u);
    EXPECT_NE(key.DumpJson().find("\"digits\":8"), std::string::npos);
    ASSERT_EQ(OTPDeleteHotpSeed(h), 0u);
    EXPECT_NE(key.DumpJson().find("\"hotp\":{\"configured\":false"), std::string::npos);
}

void RunSettingsScenario(uint32_t h, keysim::SimKey& key, bool supported) {
    struct Expect {
        int disabled;
        bool autoEnter;
        bool keypad;
    };
    auto state = [&] {
        Expect e{};
        key.WithState([&](keysim::KeyState& s) {
            e = {s.interfaces.disabled, s.interfaces.autoEnter, s.interfaces.keypad};
        });
        return e;
    };
    if (!supported) {
        EXPECT_EQ(FidoSetInterfaces(h, 1, 0, 1), DEV_ERR_NOT_SUPPORTED);
        EXPECT_EQ(FidoEnableAutoEnter(h, 0), DEV_ERR_NOT_SUPPORTED);
        EXPECT_EQ(FidoSetNumericKeypad(h, 1), DEV_ERR_NOT_SUPPORTED);
        EXPECT_EQ(state().disabled, 0);
        return;
    }
    // OTP off, CCID left as it is; then CCID off; then all on.
    ASSERT_EQ(FidoSetInterfaces(h, 1, 0, -1), 0u);
    // disabled is a mask: turning OTP off gives 2. Passing OTP 1 next turns it back on while CCID
    // 0 gives 4, and all on gives 0.
    EXPECT_EQ(state().disabled, 2);
    ASSERT_EQ(FidoSetInterfaces(h, 1, 1, 0), 0u);
    EXPECT_EQ(state().disabled, 4);
    EXPECT_NE(key.DumpJson().find("\"interfaces\":{\"disabled\":4"), std::string::npos);
    // Every interface off would lock the user out: refused, nothing sent.
    EXPECT_EQ(FidoSetInterfaces(h, 0, 0, 0), DEV_ERR_BAD_PARAM);
    EXPECT_EQ(state().disabled, 4);
    ASSERT_EQ(FidoSetInterfaces(h, 1, 1, 1), 0u);
    EXPECT_EQ(state().disabled, 0);

    ASSERT_EQ(FidoEnableAutoEnter(h, 0), 0u);
    EXPECT_FALSE(state().autoEnter);
    // Any nonzero value enables it.
    ASSERT_EQ(FidoEnableAutoEnter(h, 5), 0u);
    EXPECT_TRUE(state().autoEnter);
    ASSERT_EQ(FidoSetNumericKeypad(h, 7), 0u);  // sent as 1
    EXPECT_TRUE(state().keypad);
    ASSERT_EQ(FidoSetNumericKeypad(h, 0), 0u);
    EXPECT_FALSE(state().keypad);
    EXPECT_NE(key.DumpJson().find("\"autoEnter\":true,\"keypad\":false"), std::string::npos);
}
