// The simulated key's CTAP 2.1 bio enrolment (0x09, preview 0x40, and the
// maker's 0xB0): enrolment sample by sample, the list, names, removal,
// the sensor's description, and pinUvAuthParam checked over the bytes as
// sent, against an HMAC computed by OpenSSL.
#include <gtest/gtest.h>

#include "Authenticator.h"
#include "BioEnrollment.h"
#include "Cbor.h"
#include "KeysimApduHost.h"

namespace {

using keysim::Clock;
using keysim::UserAction;
using keysim::cbor::Value;
using keysim_host::Bytes;

const Bytes kToken(32, 0xA5);

Value I(int64_t v) {
    return Value::Int(v);
}

class BioTest : public ::testing::Test {
  protected:
    BioTest() {
        keysim::KeyModel model;
        keysim::ModelByName("fido21-bio", &model);
        state.Load(model);
        // One token for both protocols, with the bio enrolment permission.
        for (auto& p : state.fido.protocols) p.token = kToken;
        state.fido.permissions = 0x08;
    }
    // 0x09 or 0x40 with subCommand and raw params (already CBOR), signed
    // with protocol 2 unless said otherwise.
    Bytes Request(uint8_t command, int64_t sub, const Bytes& rawParams, int protocol = 2,
                  const Bytes* token = nullptr) {
        Bytes message;
        message.reserve(rawParams.size() + 2);  // no false bounds warning from g++ 12
        message.insert(message.end(), {0x01, static_cast<uint8_t>(sub)});
        message.insert(message.end(), rawParams.begin(), rawParams.end());
        Bytes mac =
            keysim_host::HmacSha256(token ? *token : kToken, message, protocol == 1 ? 16 : 32);
        // {1: 1, 2: sub, 3: params, 4: protocol, 5: mac}, params as given.
        Bytes r;
        r.reserve(rawParams.size() + mac.size() + 16);  // no false bounds warning from g++ 12
        r.insert(r.end(), {command, static_cast<uint8_t>(rawParams.empty() ? 0xA4 : 0xA5), 0x01,
                           0x01, 0x02, static_cast<uint8_t>(sub)});
        if (!rawParams.empty()) {
            r.push_back(0x03);
            r.insert(r.end(), rawParams.begin(), rawParams.end());
        }
        r.insert(r.end(), {0x04, static_cast<uint8_t>(protocol), 0x05, 0x58,
                           static_cast<uint8_t>(mac.size())});
        r.insert(r.end(), mac.begin(), mac.end());
        return r;
    }
    keysim::Outcome Start(const Bytes& message) {
        return auth.Handle(state, message.data(), message.size());
    }
    // Runs a command; a waiting one gets the action.
    Bytes Run(const Bytes& message, UserAction action = UserAction::FingerGood) {
        keysim::Outcome o = Start(message);
        if (!o.wait) return o.reply;
        auto now = Clock::now();
        o.wait->Begin(now, std::chrono::seconds(5));
        EXPECT_EQ(o.wait->Status(), 2);
        EXPECT_TRUE(o.wait->Act(action, now));
        return o.wait->Reply();
    }
    Value Decode(const Bytes& reply) {
        Value v;
        size_t used = 0;
        EXPECT_FALSE(reply.empty());
        if (reply.size() < 2 || reply[0] != 0) return v;
        EXPECT_TRUE(keysim::cbor::Decode(reply.data() + 1, reply.size() - 1, &v, &used));
        EXPECT_EQ(used, reply.size() - 1);
        return v;
    }
    static Bytes IdParams(uint8_t id) { return {0xA1, 0x01, 0x42, 0x00, id}; }

    keysim::KeyState state;
    keysim::Authenticator auth;
};

TEST_F(BioTest, ModalityAndSensorNeedNoAuthorisation) {
    EXPECT_EQ(Decode(Start({0x09, 0xA1, 0x06, 0xF5}).reply), Value::Map({{I(1), I(1)}}));
    EXPECT_EQ(Decode(Start({0x40, 0xA2, 0x01, 0x01, 0x02, 0x07}).reply),
              Value::Map({{I(2), I(1)}, {I(3), I(4)}, {I(8), I(32)}}));
}

TEST_F(BioTest, EnrolsSampleBySampleListsRenamesAndRemoves) {
    // The timeout written with a needlessly long head: the authorisation
    // covers the bytes as sent.
    const Bytes beginParams = {0xA1, 0x03, 0x1A, 0x00, 0x00, 0x4E, 0x20};
    Value r = Decode(Run(Request(0x09, 1, beginParams)));
    EXPECT_EQ(r, Value::Map({{I(4), Value::Bytes({0x00, 0x01})}, {I(5), I(0)}, {I(6), I(3)}}));
    EXPECT_TRUE(state.fingerprints.enrolling);

    const Bytes next = {0xA2, 0x01, 0x42, 0x00, 0x01, 0x03, 0x19, 0x4E, 0x20};
    // An unknown finger is a poor sample: nothing counted.
    EXPECT_EQ(Decode(Run(Request(0x40, 2, next), UserAction::FingerBad)),
              Value::Map({{I(5), I(7)}, {I(6), I(3)}}));
    for (int left = 2; left >= 0; --left)
        EXPECT_EQ(Decode(Run(Request(0x40, 2, next))), Value::Map({{I(5), I(0)}, {I(6), I(left)}}));
    EXPECT_FALSE(state.fingerprints.enrolling);
    ASSERT_EQ(state.fingerprints.templates.size(), 1u);
    EXPECT_EQ(Run(Request(0x40, 2, next)), Bytes{0x02});  // no enrolment runs

    const std::string name(24, 'n');  // needs the 0x78 head
    Bytes nameParams = {0xA2, 0x01, 0x42, 0x00, 0x01, 0x02, 0x78, 24};
    nameParams.insert(nameParams.end(), name.begin(), name.end());
    EXPECT_EQ(Run(Request(0x09, 5, nameParams)), Bytes{0x00});
    EXPECT_EQ(Decode(Run(Request(0x09, 4, {}))),
              Value::Map({{I(7), Value::Array({Value::Map({{I(1), Value::Bytes({0x00, 0x01})},
                                                           {I(2), Value::Text(name)}})})}}));
    EXPECT_EQ(Run(Request(0x09, 6, IdParams(2))), Bytes{0x2C});
    EXPECT_EQ(Run(Request(0x09, 6, {0xA1, 0x01, 0x43, 0x00, 0x00, 0x01})), Bytes{0x2C});
    EXPECT_EQ(Run(Request(0x09, 6, {0xA1, 0x01, 0x01})), Bytes{0x11});
    EXPECT_EQ(Run(Request(0x09, 6, {0xA1, 0x02, 0x01})), Bytes{0x14});
    EXPECT_EQ(Run(Request(0x09, 6, IdParams(1))), Bytes{0x00});
    EXPECT_EQ(Run(Request(0x09, 4, {})), Bytes{0x2C});  // none left
}

TEST_F(BioTest, RefusesWhatIsNotAuthorised) {
    EXPECT_EQ(Run({0x09, 0xA2, 0x01, 0x01, 0x02, 0x04}), Bytes{0x36});  // no pinUvAuthParam
    Bytes wrong = Request(0x09, 4, {});
    wrong.back() ^= 1;
    EXPECT_EQ(Run(wrong), Bytes{0x33});
    EXPECT_EQ(Run(Request(0x09, 4, {}, 1)), Bytes{0x2C});  // protocol 1: 16 bytes, accepted
    EXPECT_EQ(Run(Request(0x09, 4, {}, 3)), Bytes{0x02});
    const Bytes other(32, 0x11);
    EXPECT_EQ(Run(Request(0x09, 4, {}, 2, &other)), Bytes{0x33});
    state.fido.permissions = 0x04;  // credential management only
    EXPECT_EQ(Run(Request(0x09, 4, {})), Bytes{0x33});
    // The preview predates permissions: any token of the key serves it.
    EXPECT_EQ(Run(Request(0x40, 4, {})), Bytes{0x2C});
    // Unknown subcommand and modality; a request that is not a map.
    EXPECT_EQ(Run({0x09, 0xA2, 0x01, 0x01, 0x02, 0x08}), Bytes{0x3E});
    EXPECT_EQ(Run({0x09, 0xA2, 0x01, 0x02, 0x02, 0x07}), Bytes{0x2B});
    EXPECT_EQ(Run({0x09, 0x81, 0x01}), Bytes{0x11});
}

TEST_F(BioTest, ASampleThatDoesNotComeEndsTheEnrolment) {
    const Bytes beginParams = {0xA1, 0x03, 0x19, 0x4E, 0x20};
    EXPECT_EQ(Run(Request(0x09, 1, beginParams), UserAction::FingerNone), Bytes{0x2F});
    EXPECT_FALSE(state.fingerprints.enrolling);
    keysim::Outcome o = Start(Request(0x09, 1, beginParams));
    ASSERT_TRUE(o.wait);
    auto now = Clock::now();
    o.wait->Begin(now, std::chrono::milliseconds(100));
    o.wait->Tick(now + std::chrono::milliseconds(150));
    EXPECT_EQ(o.wait->Reply(), Bytes{0x2F});
    // The host's timeoutMilliseconds (100 here) cuts the key's own wait.
    o = Start(Request(0x09, 1, {0xA1, 0x03, 0x18, 0x64}));
    o.wait->Begin(now, std::chrono::seconds(5));
    o.wait->Tick(now + std::chrono::milliseconds(90));
    EXPECT_FALSE(o.wait->Done());
    o.wait->Tick(now + std::chrono::milliseconds(110));
    EXPECT_EQ(o.wait->Reply(), Bytes{0x2F});
    o = Start(Request(0x09, 1, beginParams));
    o.wait->Begin(now, std::chrono::seconds(5));
    o.wait->Cancel();
    EXPECT_EQ(o.wait->Reply(), Bytes{0x2D});
    EXPECT_FALSE(state.fingerprints.enrolling);
    EXPECT_TRUE(state.fingerprints.templates.empty());
}

TEST_F(BioTest, TheMakersEnrolmentWithoutAPinAndAFullDatabase) {
    for (auto& p : state.fido.protocols) p.token.clear();
    Value r = Decode(Run({0xB0, 0xA3, 0x01, 0x01, 0x02, 0x01, 0x03, 0xA1, 0x03, 0x19, 0x4E, 0x20}));
    EXPECT_EQ(r.Find(I(6))->AsInt(), 3);
    EXPECT_EQ(Run({0xB0, 0xA2, 0x01, 0x01, 0x02, 0x04}), Bytes{0x3E});  // enrolment only
    state.fido.pinSet = true;
    EXPECT_EQ(Run({0xB0, 0xA3, 0x01, 0x01, 0x02, 0x01, 0x03, 0xA1, 0x03, 0x19, 0x4E, 0x20}),
              Bytes{0x36});
    for (auto& p : state.fido.protocols) p.token = kToken;
    for (uint8_t id = 1; id <= 30; ++id) state.fingerprints.templates.push_back({id, ""});
    EXPECT_EQ(Run(Request(0x09, 1, {0xA1, 0x03, 0x19, 0x4E, 0x20})), Bytes{0x17});
}

TEST(BioModels, OnlyAKeyWithCtapFingerprintsAnswers) {
    for (const char* model : {"fido21", "fido21-fp"}) {
        keysim::KeyState state;
        keysim::ModelByName(model, &state.model);
        keysim::Authenticator auth;
        const Bytes info = {0x09, 0xA1, 0x06, 0xF5};
        EXPECT_EQ(auth.Handle(state, info.data(), info.size()).reply, Bytes{0x01}) << model;
    }
}

}  // namespace
