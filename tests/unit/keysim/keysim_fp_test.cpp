// The simulated key's fingerprints through the maker's commands: enrolment
// step by step, verification down to lock-out, the list, rename, delete,
// info, and the HMAC authorisation checked against OpenSSL's.
#include <gtest/gtest.h>

#include <string>

#include "Fingerprints.h"
#include "KeysimApduHost.h"
#include "KeysimHost.h"

namespace {

using keysim::Clock;
using keysim::UserAction;
using keysim_host::ApduKey;
using keysim_host::Body;
using keysim_host::Bytes;
using keysim_host::Sw;
using std::chrono::milliseconds;

// Exactly 16 bytes: shorter names are zero-padded, and longer ones would be cut by the resize.
Bytes Name16(const std::string& name) {
    Bytes b(name.begin(), name.end());
    b.resize(16, 0);
    return b;
}

// Enrolment command: CLA 80, INS 57, P1 02; its data is a 4-byte prefix ending in the template
// index, the 16-byte name, six fixed bytes, then the authorisation when one is given.
Bytes EnrolApdu(uint8_t index, const std::string& name, const Bytes& auth = {}) {
    Bytes data = {0x00, 0x00, 0x01, index};
    Bytes n = Name16(name);
    data.insert(data.end(), n.begin(), n.end());
    data.insert(data.end(), {0x00, 0x96, 0x00, 0x1E, 0x00, 0x1E});
    data.insert(data.end(), auth.begin(), auth.end());
    return keysim_host::Apdu(0x80, 0x57, 0x02, 0x00, data);
}

const Bytes kVerify = {0x80, 0x57, 0x03, 0x00, 0x03, 0x00, 0x00, 0x01};
const Bytes kList = {0x80, 0x57, 0x00, 0x80, 0x02, 0x00, 0x00};
const Bytes kInfo = {0x80, 0x57, 0x01, 0x00, 0x04, 0x00, 0x00, 0x01, 0x00};

class VendorFpTest : public ::testing::Test {
  protected:
    // A model with the maker's fingerprint sensor; the models test below shows that others answer
    // these commands with 6D00.
    VendorFpTest() : key("fido21-fp") {}

    // Runs a command that waits, acting as the user at the given times
    // (ms from the start); returns the reply and the statuses seen every
    // 10 ms, each change once.
    Bytes Run(const Bytes& apdu, std::vector<std::pair<int, UserAction>> acts,
              std::vector<uint8_t>* statuses = nullptr, int timeoutMs = 5000) {
        // Commands that need no user answer at once, with no wait object.
        keysim::Outcome o = key.Start(apdu);
        if (!o.wait) return o.reply;
        const auto t0 = Clock::now();
        o.wait->Begin(t0, milliseconds(timeoutMs));
        // Simulated time runs in 10 ms steps for at most 20 s, or until the wait is done; actions
        // scheduled for a step are applied, in list order, before that step's Tick, and each must
        // be accepted.
        for (int ms = 0; ms < 20000 && !o.wait->Done(); ms += 10) {
            const auto now = t0 + milliseconds(ms);
            for (const auto& act : acts)
                if (act.first == ms) {
                    EXPECT_TRUE(o.wait->Act(act.second, now)) << ms;
                }
            o.wait->Tick(now);
            // A status is recorded only while the wait is still running and only when it differs
            // from the last one recorded, so a status shown for many ticks appears once.
            if (statuses && !o.wait->Done() &&
                (statuses->empty() || statuses->back() != o.wait->Status()))
                statuses->push_back(o.wait->Status());
        }
        EXPECT_TRUE(o.wait->Done());
        return o.wait->Reply();
    }
    Bytes Enrol(uint8_t index, const std::string& name, const Bytes& auth = {}) {
        // Four good fingers all at 0 ms are applied one after another within the first step.
        return Run(EnrolApdu(index, name, auth), {{0, UserAction::FingerGood},
                                                  {0, UserAction::FingerGood},
                                                  {0, UserAction::FingerGood},
                                                  {0, UserAction::FingerGood}});
    }
    // The authorisation a host computes from the key's challenge and token.
    Bytes Auth(const Bytes& token) {
        // Each call fetches a fresh 32-byte challenge with GET CHALLENGE (Le 0x20), so it must run
        // just before the command it authorises; the HMAC-SHA256 is keyed with the token's first
        // 16 bytes.
        Bytes challenge = Body(key.Send({0x00, 0x84, 0x00, 0x00, 0x20}));
        return keysim_host::HmacSha256(Bytes(token.begin(), token.begin() + 16), challenge, 16);
    }

    ApduKey key;
};

TEST_F(VendorFpTest, EnrolmentShowsEachSampleAndItsLifting) {
    struct Case {
        const char* what;
        bool holdsFingers;
        std::vector<std::pair<int, UserAction>> acts;
        std::vector<uint8_t> seen;
    };
    const Case cases[] = {
        {"a finger, an unknown one (rejected), then three more; the last two come while the "
         "key still shows the previous sample",
         false,
         {{100, UserAction::FingerGood},
          {800, UserAction::FingerBad},
          {1200, UserAction::FingerGood},
          {1300, UserAction::FingerGood},
          {1310, UserAction::FingerGood}},
         {0xE0, 0x80, 0x04, 0xE0, 0xEE, 0xE0, 0x80, 0x04, 0x80, 0x04, 0x80}},
        {"held fingers, each long past fingerMs, an unknown one in between; the third comes "
         "while the second is held and is taken at its lift",
         true,
         {{100, UserAction::FingerGood},
          {3000, UserAction::Lift},
          {3100, UserAction::FingerBad},
          {3500, UserAction::Lift},
          {3600, UserAction::FingerGood},
          {3700, UserAction::FingerGood},
          {4000, UserAction::Lift},
          {4100, UserAction::Lift},
          {4200, UserAction::FingerGood},
          {4300, UserAction::Lift}},
         {0xE0, 0x80, 0x04, 0xEE, 0xE0, 0x80, 0x04, 0x80}},
    };
    // Each case starts from no templates, so the single enrolment at index 3 must be the only one
    // stored afterwards.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        key.state.model.holdsFingers = c.holdsFingers;
        key.state.fingerprints.templates.clear();
        // badSamples keeps counting across cases; each case holds exactly one FingerBad, so it
        // must grow by exactly 1.
        const uint64_t badBefore = key.state.fingerprints.badSamples;
        std::vector<uint8_t> seen;
        EXPECT_EQ(Run(EnrolApdu(3, "thumb"), c.acts, &seen), (Bytes{0x90, 0x00}));
        EXPECT_EQ(seen, c.seen);
        ASSERT_EQ(key.state.fingerprints.templates.size(), 1u);
        EXPECT_EQ(key.state.fingerprints.templates[0].id, 3);
        EXPECT_EQ(key.state.fingerprints.templates[0].name, "thumb");
        EXPECT_EQ(key.state.fingerprints.badSamples, badBefore + 1);
    }
}

// Nothing to lift while no finger is held, nor on a sensor that does not
// hold fingers.
TEST_F(VendorFpTest, OnlyAHeldFingerIsLifted) {
    // Before any finger, Lift is refused on both kinds of sensor; after a good finger it is
    // accepted only when the model holds fingers. Cancel ends the wait so the next pass starts a
    // fresh enrolment.
    for (bool holds : {false, true}) {
        key.state.model.holdsFingers = holds;
        keysim::Outcome o = key.Start(EnrolApdu(4, "a"));
        ASSERT_TRUE(o.wait);
        o.wait->Begin(Clock::now(), milliseconds(5000));
        EXPECT_FALSE(o.wait->Act(UserAction::Lift, Clock::now())) << holds;
        ASSERT_TRUE(o.wait->Act(UserAction::FingerGood, Clock::now()));
        EXPECT_EQ(o.wait->Act(UserAction::Lift, Clock::now()), holds);
        o.wait->Cancel();
    }
}

// One good sample with a 500 ms timeout, and a FingerNone, both end with 6FF9; a cancel ends with
// 6FF8, stores no template and refuses later actions.
TEST_F(VendorFpTest, EnrolmentEndsOnTimeOutNoFingerAndCancel) {
    EXPECT_EQ(Run(EnrolApdu(0, "a"), {{0, UserAction::FingerGood}}, nullptr, 500),
              (Bytes{0x6F, 0xF9}));
    EXPECT_EQ(Run(EnrolApdu(0, "a"), {{0, UserAction::FingerNone}}), (Bytes{0x6F, 0xF9}));
    keysim::Outcome o = key.Start(EnrolApdu(0, "a"));
    ASSERT_TRUE(o.wait);
    o.wait->Begin(Clock::now(), milliseconds(5000));
    o.wait->Cancel();
    EXPECT_EQ(o.wait->Reply(), (Bytes{0x6F, 0xF8}));
    EXPECT_TRUE(key.state.fingerprints.templates.empty());
    EXPECT_FALSE(o.wait->Act(UserAction::FingerGood, Clock::now()));
}

// An empty key lists with 6A83, and the first enrolment needs no authorisation; once a template
// exists, the next enrolment is refused with 6982 until a good verification.
TEST_F(VendorFpTest, ListRenameDeleteAndInfo) {
    EXPECT_EQ(Sw(key.Send(kList)), 0x6A83);
    ASSERT_EQ(Enrol(0, ""), (Bytes{0x90, 0x00}));
    // With a fingerprint on the key, the next enrolment needs a verification.
    EXPECT_EQ(Sw(key.Send(EnrolApdu(7, "x"))), 0x6982);
    ASSERT_EQ(Sw(Run(kVerify, {{0, UserAction::FingerGood}})), 0x9000);
    ASSERT_EQ(Enrol(7, "index finger 16b"), (Bytes{0x90, 0x00}));
    // Clearing matchedAt forgets the earlier good match, so the delete at the end is judged
    // without it and is refused.
    key.state.fingerprints.matchedAt.reset();
    // The expected listing holds the second template only, at index 7, with its full 16-character
    // name.
    Bytes list = {0x01, 0x00, 0x11, 0x07};
    for (char c : std::string("index finger 16b")) list.push_back(static_cast<uint8_t>(c));
    list.insert(list.end(), {0x90, 0x00});
    EXPECT_EQ(key.Send(kList), list);
    // Info: capacity and count, retries, whether a verification is needed.
    EXPECT_EQ(key.Send(kInfo), (Bytes{30, 2, 0, 8, 0, 0x90, 0x00}));

    Bytes rename = {0x00, 0x00, 0x01, 0x07};
    Bytes n = Name16("thumb");
    rename.insert(rename.end(), n.begin(), n.end());
    // Rename is P1 0B, P2 01 with index and 16-byte name; the template at index 7 is the second
    // one stored. Index 9 holds none, so the rename is refused with 6A83.
    EXPECT_EQ(key.Send(keysim_host::Apdu(0x80, 0x57, 0x0B, 0x01, rename)), (Bytes{0x90, 0x00}));
    EXPECT_EQ(key.state.fingerprints.templates[1].name, "thumb");
    rename[3] = 9;
    EXPECT_EQ(Sw(key.Send(keysim_host::Apdu(0x80, 0x57, 0x0B, 0x01, rename))), 0x6A83);

    // Occupied and out-of-range indexes are refused before any sample.
    EXPECT_EQ(Sw(key.Send(EnrolApdu(7, "again"))), 0x6A89);
    // Index 30 equals the capacity of 30 reported by info, so valid indexes end at 29.
    EXPECT_EQ(Sw(key.Send(EnrolApdu(30, "x"))), 0x6A80);
    // Fingerprints exist now: deleting needs an authorisation.
    const Bytes del = {0x80, 0x57, 0x04, 0x01, 0x04, 0x00, 0x00, 0x01, 0x00};
    EXPECT_EQ(Sw(key.Send(del)), 0x6982);
}

// With a PIN set and a session token, an enrolment needs the HMAC of the key's latest challenge:
// missing, one flipped bit, a reused challenge, or another token are all refused with 6982, while
// a fresh authorisation enrols and then deletes.
TEST_F(VendorFpTest, AuthorisationIsAnHmacOverTheKeysChallenge) {
    key.state.fido.pinSet = true;
    const Bytes token = Bytes(32, 0x5C);
    key.state.fido.protocols[0].token = token;
    EXPECT_EQ(Sw(key.Send(EnrolApdu(0, "a"))), 0x6982);  // none given
    Bytes auth = Auth(token);
    Bytes wrong = auth;
    wrong[0] ^= 1;
    EXPECT_EQ(Sw(key.Send(EnrolApdu(0, "a", wrong))), 0x6982);
    // A new challenge is fetched before the real attempt, so the refused attempt cannot leave it
    // stale.
    auth = Auth(token);
    EXPECT_EQ(Enrol(0, "a", auth), (Bytes{0x90, 0x00}));
    // A challenge serves once.
    EXPECT_EQ(Sw(key.Send(EnrolApdu(1, "b", auth))), 0x6982);
    // A token of another session does not fit.
    auth = Auth(Bytes(32, 0x11));
    EXPECT_EQ(Sw(key.Send(EnrolApdu(1, "b", auth))), 0x6982);
    Bytes del = {0x00, 0x00, 0x01, 0x00};
    Bytes delAuth = Auth(token);
    del.insert(del.end(), delAuth.begin(), delAuth.end());
    EXPECT_EQ(key.Send(keysim_host::Apdu(0x80, 0x57, 0x04, 0x01, del)), (Bytes{0x90, 0x00}));
    EXPECT_TRUE(key.state.fingerprints.templates.empty());
}

// The first enrolment needs no authorisation. A bad finger drops the retries from 8 to 7; a good
// one names template 4, restores 8, flips info byte 4 to 1 and lets the next enrolment start
// without authorisation. Eight more bad fingers count down from 7 to 0, after which verify is
// refused with 6983 without waiting and info shows 0 retries.
TEST_F(VendorFpTest, VerificationCountsDownToLockOut) {
    ASSERT_EQ(Enrol(4, "a"), (Bytes{0x90, 0x00}));
    key.state.fido.pinSet = true;
    EXPECT_EQ(Run(kVerify, {{0, UserAction::FingerBad}}), (Bytes{0x01, 0xFF, 7, 0x90, 0x00}));
    // A good finger restores the retries and spares the next command its
    // authorisation.
    EXPECT_EQ(Run(kVerify, {{0, UserAction::FingerGood}}), (Bytes{0x00, 4, 8, 0x90, 0x00}));
    EXPECT_EQ(key.Send(kInfo)[4], 1);
    EXPECT_TRUE(key.Start(EnrolApdu(5, "b")).wait);
    for (int left = 7; left >= 0; --left)
        EXPECT_EQ(Run(kVerify, {{0, UserAction::FingerBad}}),
                  (Bytes{0x01, 0xFF, static_cast<uint8_t>(left), 0x90, 0x00}));
    EXPECT_EQ(Sw(key.Send(kVerify)), 0x6983);
    EXPECT_EQ(key.Send(kInfo)[3], 0);
}

// Even with fingerprint retries at 0, a wrong PIN leaves them at 0, while the right PIN restores
// them to MAX_UV_RETRIES.
TEST(VendorFpLockOut, TheRightPinUnlocksTheSensor) {
    keysim::test::Host host("fido21-fp");
    ASSERT_EQ(host.SetPin("1234"), keysim::CTAP2_OK);
    host.state.fido.uvRetries = 0;
    EXPECT_EQ(host.Token("0000"), keysim::CTAP2_ERR_PIN_INVALID);
    EXPECT_EQ(host.state.fido.uvRetries, 0);
    ASSERT_EQ(host.Token("1234"), keysim::CTAP2_OK);
    EXPECT_EQ(host.state.fido.uvRetries, keysim::MAX_UV_RETRIES);
}

// The maker's list and verify exist only on the model with that sensor; the others answer 6D00. On
// the sensor model, P1 05 with no data answers 9000.
TEST(VendorFpModels, OnlyAKeyWithTheMakersSensorAnswers) {
    for (const char* model : {"fido21", "fido21-bio"}) {
        ApduKey key(model);
        EXPECT_EQ(Sw(key.Send(kList)), 0x6D00) << model;
        EXPECT_EQ(Sw(key.Send(kVerify)), 0x6D00) << model;
    }
    ApduKey key("fido21-fp");
    EXPECT_EQ(key.Send({0x80, 0x57, 0x05, 0x00, 0x00}), (Bytes{0x90, 0x00}));
}

}  // namespace
